#pragma once
// Published-property XML serializer: writes an object's published properties as attributes of one
// element (nested objects and list items as child elements) and reads them back.
//
// Written form (byte-exact, the profile files depend on it): UTF-8 without byte-order mark, every line
// feed written as CR LF, control characters other than tab/CR/LF left out, the XML declaration on the
// first line, then the document element named after the object's class, always with an explicit end
// tag, attributes in declaration order separated by single blanks, the five predefined entities
// escaped.
//
// Failures: reading raises EXmlSerializerError (unreadable file, malformed XML, a number that does not
// convert); writing raises EXmlSerializerError when the file cannot be written. Saving to a file is
// atomic: the document goes to a temporary file in the same folder which then replaces the target,
// so a failed or interrupted save never leaves a truncated file behind (a missing folder is created).
//
// Threading: class-level operations without state; an object must not be used by two threads at once.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <stdexcept>
#include <string>
#include <vector>

namespace tessera {

class EXmlSerializerError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class TPropKind { pkString, pkInteger, pkInt64, pkChar, pkWChar, pkEnumeration, pkSet, pkFloat, pkClass };

// A set of property kinds (bit n = ordinal n).
struct TPropKinds {
    uint32_t bits = 0;
    constexpr TPropKinds() = default;
    constexpr TPropKinds(std::initializer_list<TPropKind> kinds) {
        for (auto k : kinds) bits |= 1u << int(k);
    }
    constexpr bool Contains(TPropKind k) const { return bits & (1u << int(k)); }
    static constexpr TPropKinds All() {
        TPropKinds s;
        s.bits = (1u << (int(TPropKind::pkClass) + 1)) - 1;
        return s;
    }
};

class TSerializable;

// One published property of a class: name, kind and typed reader/writer. Simple kinds other than
// string and float go through the ordinal reader/writer (a Boolean is 0 or 1).
struct TPropInfo {
    std::string Name;
    TPropKind Kind = TPropKind::pkString;
    std::function<std::string(const TSerializable&)> GetString;
    std::function<void(TSerializable&, const std::string&)> SetString;
    std::function<int64_t(const TSerializable&)> GetOrdinal;
    std::function<void(TSerializable&, int64_t)> SetOrdinal;
    std::function<double(const TSerializable&)> GetFloat;
    std::function<void(TSerializable&, double)> SetFloat;
    std::function<TSerializable*(TSerializable&)> GetObject;  // pkClass: the object the property holds
    bool OmitWhenEmpty = false;  // not written while its text is empty
};
using TPropTable = std::vector<TPropInfo>;

// The list contract the serializer recognises: items are written as child elements after the
// object's own properties and read back into new items.
class ISerializableList {
public:
    virtual TSerializable* AddSerializableItem() = 0;
    virtual void ClearSerializableItems() = 0;
    virtual int SerializableItemCount() const = 0;
    virtual TSerializable* SerializableItem(int Index) const = 0;

protected:
    ~ISerializableList() = default;
};

// Base of every class the serializer can write: its class name (the element name) and its table of
// published properties in declaration order, base-class properties first. A class without a table
// has no published properties.
class TSerializable {
public:
    virtual ~TSerializable() = default;
    virtual std::string ClassName() const = 0;
    virtual const TPropTable& PublishedProps() const;
    virtual ISerializableList* AsSerializableList() { return nullptr; }
};

// Reads and writes one property of one object.
class TPublishedPropItem {
public:
    TPublishedPropItem(TSerializable& Object, const TPropInfo& Info) : Obj(&Object), Prop(&Info) {}
    const std::string& Name() const { return Prop->Name; }
    TPropKind Kind() const { return Prop->Kind; }
    const TPropInfo& Info() const { return *Prop; }
    // Simple kinds as text: strings as they are, ordinals as decimal text, floats in the general form
    // (shortest, up to 15 significant digits).
    std::string GetAsText() const;
    // Raises EXmlSerializerError when the text does not convert to the property's kind.
    void SetAsText(const std::string& Text) const;
    TSerializable* GetObject() const;

private:
    TSerializable* Obj;
    const TPropInfo* Prop;
};

// The published properties of an object in declaration order, filtered by kind.
class TPublishedPropIterator {
public:
    explicit TPublishedPropIterator(TSerializable& Object, TPropKinds Kinds = TPropKinds::All());
    bool Next();  // moves to the next property; false at the end
    TPublishedPropItem Current() const;

private:
    TSerializable* Obj;
    TPropKinds Filter;
    const TPropTable* Table;
    int Pos = -1;
};

class TXmlSerializer {
public:
    static void SaveToFile(TSerializable& Object, const std::filesystem::path& Path);
    // Reads only when the file is not empty.
    static void LoadFromFile(TSerializable& Object, const std::filesystem::path& Path);
    static void SaveToStream(TSerializable& Object, std::ostream& Stream);
    // Reads the rest of the stream when it is not empty and its position is not past its end.
    static void LoadFromStream(TSerializable& Object, std::istream& Stream);
    static std::string SaveToString(TSerializable& Object);
    // Does nothing when the text is empty or blank.
    static void LoadFromString(TSerializable& Object, const std::string& Text);

    // Files larger than this are refused on reading.
    static constexpr std::uintmax_t MaxFileSize = 16u << 20;
};

}  // namespace tessera
