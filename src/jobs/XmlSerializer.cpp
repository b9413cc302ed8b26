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
#include <string_view>
#include <utility>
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

// The reference at Text (after its '&') as characters, and its length up to the ';'; 0 when it is
// none (then the '&' stays as it is, as the parser would leave it).
size_t DecodeReference(std::string_view Text, std::string& Out) {
    const size_t end = Text.find(';');
    if (end == std::string_view::npos || end == 0 || end > 10) return 0;
    const std::string_view name = Text.substr(0, end);
    static const std::pair<std::string_view, char> named[] = {
        {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
    for (const auto& [n, c] : named)
        if (name == n) {
            Out += c;
            return end + 1;
        }
    if (name[0] != '#' || name.size() < 2) return 0;
    const bool hex = name[1] == 'x' || name[1] == 'X';
    const std::string_view digits = name.substr(hex ? 2 : 1);
    uint32_t code = 0;
    const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), code, hex ? 16 : 10);
    if (digits.empty() || ec != std::errc() || ptr != digits.data() + digits.size() || code == 0 || code > 0x10FFFF ||
        (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    TStrUtils::AppendUTF8(Out, code);
    return end + 1;
}

std::string StringFromAttr(const char* Value) {
    // The text comes as it stands in the file (the parser converts neither line ends nor
    // references): the writer wrote every LF of a value as CR LF and a CR as it is, so a CR LF is a
    // value's LF and any other CR or LF the value's own; then the references, whose characters are
    // the value's own too (a news entry's "&#13;&#10;" is a CR LF).
    std::string out;
    const std::string_view text(Value);
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;  // the LF stands for both
        if (text[i] == '&')
            if (const size_t used = DecodeReference(text.substr(i + 1), out)) {
                i += used;
                continue;
            }
        out += text[i];
    }
    return out;
}

bool IsListItemElement(const pugi::xml_node& Node) {
    pugi::xml_attribute a = Node.attribute(ListItemAttr);
    if (!a) return false;
    std::string v = Trimmed(StringFromAttr(a.value()));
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
        item.SetAsText(StringFromAttr(a.value()));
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
    // No whitespace, line-end or reference conversion in attributes: StringFromAttr reads values as
    // they stand.
    unsigned flags = pugi::parse_cdata;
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
