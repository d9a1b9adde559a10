// XmlLite, loaded from System32 at first use (the cross toolchain carries no import library for it).
#include <windows.h>
#include <objidl.h>
#include <shlwapi.h>
#include <xmllite.h>

#include "platform/text.h"
#include "platform/xml.h"

namespace platform {
namespace {

using CreateXmlReaderFn = HRESULT(WINAPI*)(REFIID, void**, IMalloc*);

CreateXmlReaderFn create_xml_reader() {
  static const CreateXmlReaderFn fn = []() -> CreateXmlReaderFn {
    HMODULE module = LoadLibraryExW(L"xmllite.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!module) return nullptr;
    return reinterpret_cast<CreateXmlReaderFn>(
        reinterpret_cast<void*>(GetProcAddress(module, "CreateXmlReader")));
  }();
  return fn;
}

template <typename T>
struct ComPtr {
  T* p = nullptr;
  ~ComPtr() {
    if (p) p->Release();
  }
  T** out() { return &p; }
  T* operator->() const { return p; }
};

std::string trimmed(const std::string& s) {
  constexpr const char* blanks = " \t\r\n";
  const auto begin = s.find_first_not_of(blanks);
  if (begin == std::string::npos) return {};
  return s.substr(begin, s.find_last_not_of(blanks) - begin + 1);
}

[[noreturn]] void not_well_formed(HRESULT hr, IXmlReader* reader) {
  UINT line = 0, column = 0;
  if (reader) {
    reader->GetLineNumber(&line);
    reader->GetLinePosition(&column);
  }
  char code[16];
  wsprintfA(code, "0x%08lX", static_cast<unsigned long>(hr));
  throw XmlError("Die XML-Daten sind nicht wohlgeformt (Fehler " + std::string(code) + ", Zeile " +
                 std::to_string(line) + ", Spalte " + std::to_string(column) + ").");
}

}  // namespace

XmlElement parse_xml(std::string_view document) {
  detail::check_references(document);
  // A well-formed document ends with markup ('>' of its root's end, a comment or an instruction).
  // Refused before XmlLite sees it: Wine's XmlLite never returns from a document cut off inside a
  // text, and a report that was written only in part is one a broken tool leaves behind.
  const auto last = document.find_last_not_of(" \t\r\n");
  if (last == std::string_view::npos || document[last] != '>') {
    throw XmlError("Die XML-Daten sind nicht wohlgeformt: das Dokument endet mitten im Inhalt.");
  }
  const CreateXmlReaderFn create = create_xml_reader();
  if (!create) throw XmlError("Der XML-Leser (xmllite.dll) konnte nicht geladen werden.");
  ComPtr<IStream> stream;
  stream.p = SHCreateMemStream(reinterpret_cast<const BYTE*>(document.data()),
                               static_cast<UINT>(document.size()));
  if (!stream.p) throw XmlError("Die XML-Daten konnten nicht gelesen werden (kein Speicher).");
  ComPtr<IXmlReader> reader;
  HRESULT hr = create(__uuidof(IXmlReader), reinterpret_cast<void**>(reader.out()), nullptr);
  if (FAILED(hr)) not_well_formed(hr, nullptr);
  // XmlLite's default already refuses document type declarations; said here so it stays so.
  reader->SetProperty(XmlReaderProperty_DtdProcessing, DtdProcessing_Prohibit);
  hr = reader->SetInput(stream.p);
  if (FAILED(hr)) not_well_formed(hr, reader.p);

  XmlElement root;
  bool have_root = false;
  std::vector<XmlElement*> open;  // the path from the root to the element being read
  std::vector<std::string> texts;
  auto close = [&]() {
    open.back()->text = trimmed(texts.back());
    open.pop_back();
    texts.pop_back();
  };
  XmlNodeType type;
  // Every node takes at least one byte of the document: more reads than that are a reader that
  // no longer moves on.
  std::size_t reads_left = document.size() + 16;
  while ((hr = reader->Read(&type)) == S_OK) {
    if (reads_left-- == 0) {
      throw XmlError("Die XML-Daten konnten nicht gelesen werden: der XML-Leser kommt nicht voran.");
    }
    switch (type) {
      case XmlNodeType_Element: {
        const WCHAR* name = nullptr;
        UINT length = 0;
        hr = reader->GetQualifiedName(&name, &length);
        if (FAILED(hr)) not_well_formed(hr, reader.p);
        XmlElement* element;
        if (open.empty()) {
          // XmlLite itself refuses a second root element.
          root = XmlElement{};
          element = &root;
          have_root = true;
        } else {
          open.back()->children.emplace_back();
          element = &open.back()->children.back();
        }
        element->name = narrow(std::wstring_view(name, length));
        const bool empty = reader->IsEmptyElement();
        open.push_back(element);
        texts.emplace_back();
        if (empty) close();
        break;
      }
      case XmlNodeType_EndElement:
        if (!open.empty()) close();
        break;
      case XmlNodeType_Text:
      case XmlNodeType_CDATA:
      case XmlNodeType_Whitespace: {
        if (open.empty()) break;
        const WCHAR* value = nullptr;
        UINT length = 0;
        hr = reader->GetValue(&value, &length);
        if (FAILED(hr)) not_well_formed(hr, reader.p);
        texts.back() += narrow(std::wstring_view(value, length));
        break;
      }
      default:
        break;
    }
  }
  if (FAILED(hr)) not_well_formed(hr, reader.p);
  if (!have_root || !open.empty()) {
    throw XmlError("Die XML-Daten sind nicht wohlgeformt: kein vollstaendiges Wurzelelement.");
  }
  return root;
}

}  // namespace platform
