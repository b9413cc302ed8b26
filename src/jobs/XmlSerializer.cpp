#include "XmlSerializer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <fstream>
#include <istream>
#include <iterator>
#include <ostream>
#include <pugixml.hpp>
#include <sstream>
#include <system_error>

#include "ztUtils.h"

namespace tessera {

namespace {

const char* const ListItemAttr = "IsListItem";

std::string Trimmed(const std::string& S) {
    size_t b = S.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return {};
    size_t e = S.find_last_not_of(" \t\r\n");
    return S.substr(b, e - b + 1);
}

// Attribute text: the five entities escaped, control characters other than tab, CR and LF left out,
// every line feed written as CR LF.
void AppendEscaped(std::string& Out, const std::string& Value) {
    for (char c : Value) {
        unsigned char u = static_cast<unsigned char>(c);
        switch (c) {
            case '&': Out += "&amp;"; break;
            case '<': Out += "&lt;"; break;
            case '>': Out += "&gt;"; break;
            case '"': Out += "&quot;"; break;
            case '\'': Out += "&apos;"; break;
            case '\n': Out += "\r\n"; break;
            default:
                if (u < 0x20 && c != '\t' && c != '\r') break;
                Out += c;
        }
    }
}

bool IsListItemElement(const pugi::xml_node& Node) {
    pugi::xml_attribute a = Node.attribute(ListItemAttr);
    if (!a) return false;
    std::string v = Trimmed(a.value());
    return v == "1" || TStrUtils::SameText(v, "true");
}

void WriteElement(std::string& Out, TSerializable& Object, const std::string& ElementName, bool ListItem) {
    Out += '<';
    Out += ElementName;
    if (ListItem) {
        Out += ' ';
        Out += ListItemAttr;
        Out += "=\"1\"";
    }
    std::vector<std::pair<std::string, TSerializable*>> children;
    TPublishedPropIterator it(Object);
    while (it.Next()) {
        TPublishedPropItem item = it.Current();
        if (item.Kind() == TPropKind::pkClass) {
            if (TSerializable* child = item.GetObject()) children.emplace_back(item.Name(), child);
            continue;
        }
        const std::string text = item.GetAsText();
        if (text.empty() && item.Info().OmitWhenEmpty) continue;
        Out += ' ';
        Out += item.Name();
        Out += "=\"";
        AppendEscaped(Out, text);
        Out += '"';
    }
    Out += '>';
    ISerializableList* list = Object.AsSerializableList();
    bool hasItems = list && list->SerializableItemCount() > 0;
    if (!children.empty() || hasItems) {
        Out += "\r\n";
        for (auto& [name, child] : children) WriteElement(Out, *child, name, false);
        if (list)
            for (int i = 0; i < list->SerializableItemCount(); ++i)
                if (TSerializable* item = list->SerializableItem(i))
                    WriteElement(Out, *item, item->ClassName(), true);
    }
    Out += "</";
    Out += ElementName;
    Out += ">\r\n";
}

std::string StringFromAttr(const char* Value) {
    // The text is read as it stands in the file: the writer wrote every LF as CR LF and a CR as it
    // is, so a CR LF is a value's LF and any other CR or LF is the value's own. (Read through the
    // parser's line-end conversion, a lone CR, a blank line or LF CR came back changed.)
    std::string out;
    for (const char* p = Value; *p; ++p) {
        if (p[0] == '\r' && p[1] == '\n') continue;  // the LF that follows stands for both
        out += *p;
    }
    return out;
}

void ReadElement(TSerializable& Object, const pugi::xml_node& Element, int Depth) {
    if (Depth > 64) throw EXmlSerializerError("XML document is nested too deeply");
    TPublishedPropIterator it(Object);
    while (it.Next()) {
        TPublishedPropItem item = it.Current();
        if (item.Kind() == TPropKind::pkClass) {
            TSerializable* child = item.GetObject();
            if (!child) continue;
            for (pugi::xml_node n = Element.child(item.Name().c_str()); n;
                 n = n.next_sibling(item.Name().c_str())) {
                if (IsListItemElement(n)) continue;
                ReadElement(*child, n, Depth + 1);
                break;
            }
            continue;
        }
        pugi::xml_attribute a = Element.attribute(item.Name().c_str());  // exact, case-sensitive
        if (!a) continue;
        if (item.Kind() == TPropKind::pkString)
            item.SetAsText(StringFromAttr(a.value()));
        else
            item.SetAsText(a.value());
    }
    if (ISerializableList* list = Object.AsSerializableList()) {
        list->ClearSerializableItems();
        for (pugi::xml_node n : Element.children()) {
            if (n.type() != pugi::node_element || !IsListItemElement(n)) continue;
            if (TSerializable* item = list->AddSerializableItem()) ReadElement(*item, n, Depth + 1);
        }
    }
}

void ParseAndRead(TSerializable& Object, const char* Data, size_t Size, pugi::xml_encoding Encoding,
                  const std::string& Origin) {
    pugi::xml_document doc;
    // No whitespace or line-end conversion in attributes: values are read as they stand (see
    // StringFromAttr).
    unsigned flags = pugi::parse_cdata | pugi::parse_escapes;
    pugi::xml_parse_result r = doc.load_buffer(Data, Size, flags, Encoding);
    if (!r)
        throw EXmlSerializerError(Origin + ": malformed XML (" + r.description() + " at offset " +
                                  std::to_string(r.offset) + ")");
    pugi::xml_node root = doc.document_element();
    if (!root) throw EXmlSerializerError(Origin + ": the XML document has no element");
    ReadElement(Object, root, 0);  // the element's name is not checked
}

std::string ErrnoText(int Err) { return std::error_code(Err, std::generic_category()).message(); }

}  // namespace

const TPropTable& TSerializable::PublishedProps() const {
    static const TPropTable none;
    return none;
}

std::string TPublishedPropItem::GetAsText() const {
    switch (Prop->Kind) {
        case TPropKind::pkString:
            return Prop->GetString ? Prop->GetString(*Obj) : std::string();
        case TPropKind::pkFloat: {
            if (!Prop->GetFloat) return {};
            char buf[64];
            auto res = std::to_chars(buf, buf + sizeof buf, Prop->GetFloat(*Obj), std::chars_format::general, 15);
            return std::string(buf, res.ptr);
        }
        case TPropKind::pkClass:
            return {};
        default:
            return Prop->GetOrdinal ? std::to_string(Prop->GetOrdinal(*Obj)) : std::string();
    }
}

void TPublishedPropItem::SetAsText(const std::string& Text) const {
    switch (Prop->Kind) {
        case TPropKind::pkString:
            if (Prop->SetString) Prop->SetString(*Obj, Text);
            return;
        case TPropKind::pkFloat: {
            if (!Prop->SetFloat) return;
            std::string t = Trimmed(Text);
            double v = 0;
            auto res = std::from_chars(t.data(), t.data() + t.size(), v);
            if (t.empty() || res.ec != std::errc() || res.ptr != t.data() + t.size())
                throw EXmlSerializerError("\"" + Text + "\" is not a valid floating point value for " + Prop->Name);
            Prop->SetFloat(*Obj, v);
            return;
        }
        case TPropKind::pkClass:
            return;
        default: {
            if (!Prop->SetOrdinal) return;
            std::string t = Trimmed(Text);
            int64_t v = 0;
            if (Prop->Kind == TPropKind::pkEnumeration && TStrUtils::SameText(t, "true")) {
                v = 1;
            } else if (Prop->Kind == TPropKind::pkEnumeration && TStrUtils::SameText(t, "false")) {
                v = 0;
            } else {
                auto res = std::from_chars(t.data(), t.data() + t.size(), v);
                if (t.empty() || res.ec != std::errc() || res.ptr != t.data() + t.size())
                    throw EXmlSerializerError("\"" + Text + "\" is not a valid integer value for " + Prop->Name);
            }
            Prop->SetOrdinal(*Obj, v);
        }
    }
}

TSerializable* TPublishedPropItem::GetObject() const {
    return Prop->Kind == TPropKind::pkClass && Prop->GetObject ? Prop->GetObject(*Obj) : nullptr;
}

TPublishedPropIterator::TPublishedPropIterator(TSerializable& Object, TPropKinds Kinds)
    : Obj(&Object), Filter(Kinds), Table(&Object.PublishedProps()) {}

bool TPublishedPropIterator::Next() {
    while (++Pos < int(Table->size()))
        if (Filter.Contains((*Table)[Pos].Kind)) return true;
    Pos = int(Table->size());
    return false;
}

TPublishedPropItem TPublishedPropIterator::Current() const { return TPublishedPropItem(*Obj, (*Table)[Pos]); }

std::string TXmlSerializer::SaveToString(TSerializable& Object) {
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";
    WriteElement(out, Object, Object.ClassName(), false);
    return out;
}

void TXmlSerializer::LoadFromString(TSerializable& Object, const std::string& Text) {
    if (Trimmed(Text).empty()) return;
    ParseAndRead(Object, Text.data(), Text.size(), pugi::encoding_utf8, "XML text");
}

void TXmlSerializer::SaveToStream(TSerializable& Object, std::ostream& Stream) {
    std::string s = SaveToString(Object);
    Stream.write(s.data(), std::streamsize(s.size()));
    if (!Stream) throw EXmlSerializerError("Cannot write the XML document to the stream");
}

void TXmlSerializer::LoadFromStream(TSerializable& Object, std::istream& Stream) {
    if (!Stream.good()) return;
    std::string data;
    char buf[65536];
    while (Stream.read(buf, sizeof buf) || Stream.gcount() > 0) {
        data.append(buf, size_t(Stream.gcount()));
        if (data.size() > MaxFileSize) throw EXmlSerializerError("XML stream is too large");
    }
    if (data.empty()) return;
    ParseAndRead(Object, data.data(), data.size(), pugi::encoding_auto, "XML stream");
}

void TXmlSerializer::SaveToFile(TSerializable& Object, const std::filesystem::path& Path) {
    const std::string data = SaveToString(Object);
    errno = 0;
    if (!TFileUtils::WriteFileAtomic(Path, data)) {
        int err = errno;
        throw EXmlSerializerError("Cannot write file \"" + Path.string() + "\"" + (err ? ": " + ErrnoText(err) : ""));
    }
}

void TXmlSerializer::LoadFromFile(TSerializable& Object, const std::filesystem::path& Path) {
    const std::string name = Path.string();
    int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) throw EXmlSerializerError("Cannot open file \"" + name + "\": " + ErrnoText(errno));
    struct FdCloser {
        int fd;
        ~FdCloser() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0) throw EXmlSerializerError("Cannot read file \"" + name + "\": " + ErrnoText(errno));
    if (!S_ISREG(st.st_mode)) throw EXmlSerializerError("\"" + name + "\" is not a regular file");
    if (std::uintmax_t(st.st_size) > MaxFileSize) throw EXmlSerializerError("File \"" + name + "\" is too large");
    std::string data;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw EXmlSerializerError("Cannot read file \"" + name + "\": " + ErrnoText(errno));
        }
        if (n == 0) break;
        data.append(buf, size_t(n));
        if (data.size() > MaxFileSize) throw EXmlSerializerError("File \"" + name + "\" is too large");
    }
    if (data.empty()) return;
    ParseAndRead(Object, data.data(), data.size(), pugi::encoding_auto, name);
}

}  // namespace tessera
