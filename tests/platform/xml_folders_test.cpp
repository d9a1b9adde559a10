// The XML reader (XmlLite on Windows, pugixml in the stand-in) and the one-job folders: a tree
// removed without following links, and the package folder only administrators can reach.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/folders.h"
#include "platform/xml.h"
#include "support/test_support.h"

#ifdef _WIN32
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
#else
#include <sys/stat.h>
#endif

namespace {

std::filesystem::path p(const std::string& s) { return std::filesystem::path(std::u8string(s.begin(), s.end())); }

TEST(Xml, TreeWithTrimmedTextsAndChildrenInOrder) {
  const auto root = platform::parse_xml(
      "\xef\xbb\xbf<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!-- c -->\n"
      "<Version a=\"1\">\n  <Available I640Version=\"x\"> Gr\xc3\xb6\xc3\x9f""e &amp; <![CDATA[<roh>]]> </Available>"
      "<Empty/><Available>zwei</Available></Version>");
  EXPECT_EQ(root.name, "Version");
  EXPECT_EQ(root.text, "");
  ASSERT_EQ(root.children.size(), 3u);
  EXPECT_EQ(root.children[0].text, "Gr\xc3\xb6\xc3\x9f""e & <roh>");
  EXPECT_EQ(root.children[1].name, "Empty");
  EXPECT_EQ(root.child("Available"), &root.children[0]);
  EXPECT_EQ(root.child("Missing"), nullptr);
}

TEST(Xml, InputThatIsNotWellFormedThrowsAGermanText) {
  for (const char* bad : {"", "   ", "<a>", "<a></b>", "<a/><b/>", "text", "<a>&undefined;</a>",
                          "<!DOCTYPE a [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><a>&e;</a>",
                          // Cut off inside a text: Wine's XmlLite reads such a document forever.
                          "<r><bytes>12", "<r><a>x</a>\n  tail  \n"}) {
    try {
      platform::parse_xml(bad);
      ADD_FAILURE() << bad;
    } catch (const platform::XmlError& e) {
      EXPECT_NE(std::string(e.what()).find("XML"), std::string::npos) << e.what();
    }
  }
  EXPECT_THROW(platform::parse_xml_file(test_support::TempDir().file("fehlt.xml")), platform::XmlError);
}

// Elements nested `levels` deep, the innermost holding `inner` or empty.
std::string nested(std::size_t levels, const std::string& inner) {
  std::string doc;
  doc.reserve(levels * 7 + inner.size());
  for (std::size_t i = 1; i < levels; ++i) doc += "<e>";
  doc += inner.empty() ? "<e/>" : "<e>" + inner + "</e>";
  for (std::size_t i = 1; i < levels; ++i) doc += "</e>";
  return doc;
}

TEST(Xml, NestingBeyondXmlLitesLimitIsRefusedNeverACrash) {
  // XmlLite's limit of 256 levels: an empty element on level 256 is still read, anything inside it
  // (level 257) is refused, in both builds alike; and a report nested 100,000 deep must not take
  // the program down on a reader's recursion.
  auto root = platform::parse_xml(nested(256, ""));
  const platform::XmlElement* e = &root;
  int depth = 1;
  while (!e->children.empty()) e = &e->children.front(), ++depth;
  EXPECT_EQ(depth, 256);
  for (const auto& [name, doc] : std::vector<std::pair<std::string, std::string>>{
           {"text on level 257", nested(256, "tief")},
           {"element on level 257", nested(257, "")},
           {"deep branch after a shallow one", "<r><a/>" + nested(256, "") + "</r>"},
           {"100000 levels", nested(100000, "tief")},
       }) {
    SCOPED_TRACE(name);
    try {
      platform::parse_xml(doc);
      ADD_FAILURE() << "read";
    } catch (const platform::XmlError& error) {
      EXPECT_NE(std::string(error.what()).find("XML"), std::string::npos) << error.what();
    }
  }
}

TEST(Folders, RemoveTreeLeavesWhatALinkPointsTo) {
  test_support::TempDir outside, dir;
  std::ofstream(p(outside.file("keep.txt"))) << "x";
  const std::string tree = dir.file("tree");
  std::filesystem::create_directories(p(tree) / "a" / "b");
  std::ofstream(p(tree) / "a" / "b" / "f.txt") << "y";
  std::error_code ec;
  std::filesystem::create_directory_symlink(p(outside.path()), p(tree) / "link", ec);
  EXPECT_FALSE(platform::remove_tree(tree));
  EXPECT_FALSE(std::filesystem::exists(p(tree)));
  EXPECT_TRUE(std::filesystem::exists(p(outside.file("keep.txt"))));
  EXPECT_FALSE(platform::remove_tree(tree));  // gone already: no failure
}

#ifdef _WIN32
std::string dacl_of(const std::string& path) {
  PSECURITY_DESCRIPTOR sd = nullptr;
  PACL dacl = nullptr;
  const std::wstring wide(p(path).wstring());
  EXPECT_EQ(GetNamedSecurityInfoW(wide.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                  nullptr, &dacl, nullptr, &sd),
            ERROR_SUCCESS);
  LPWSTR text = nullptr;
  std::string result;
  if (sd && ConvertSecurityDescriptorToStringSecurityDescriptorW(sd, SDDL_REVISION_1,
                                                                 DACL_SECURITY_INFORMATION, &text, nullptr)) {
    for (const wchar_t* c = text; *c; ++c) result.push_back(static_cast<char>(*c));
    LocalFree(text);
  }
  if (sd) LocalFree(sd);
  return result;
}

bool under_wine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

// Windows keeps the list as given: protected, Administrators and SYSTEM. Wine 8 reports a list made
// from the Unix mode bits, which name the owner (the test, an administrator there) and SYSTEM, and
// Everyone for a folder made plainly; what must hold in both is that nobody else is named and
// nothing is inherited.
void expect_administrators_only(const std::string& dacl) {
  if (under_wine()) {
    EXPECT_NE(dacl.find(";;;SY)"), std::string::npos) << dacl;
  } else {
    EXPECT_EQ(dacl.rfind("D:P", 0), 0u) << dacl;
    EXPECT_NE(dacl.find(";;;BA)"), std::string::npos) << dacl;
    EXPECT_NE(dacl.find(";;;SY)"), std::string::npos) << dacl;
  }
  for (const char* other : {";;;BU)", ";;;WD)", ";;;AU)", ";;;CO)", ";;;IU)", "ID;"}) {
    EXPECT_EQ(dacl.find(other), std::string::npos) << other << " in " << dacl;
  }
}
#endif

TEST(Folders, PrivateFolderIsMadeFreshForAdministratorsAlone) {
  test_support::TempDir base;
  const std::string parent = base.file("Corvane");
  const std::string folder = test_support::join(parent, "LSUPackages");
  std::filesystem::create_directories(p(folder));
  std::ofstream(p(folder) / "planted.exe") << "MZ";
  EXPECT_FALSE(platform::create_private_folder(folder));
  EXPECT_FALSE(std::filesystem::exists(p(folder) / "planted.exe"));
  ASSERT_TRUE(std::filesystem::is_directory(p(folder)));
#ifdef _WIN32
  expect_administrators_only(dacl_of(folder));
#else
  struct stat st {};
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
#endif
  // A missing parent is made the same way.
  const std::string deep = test_support::join(base.file("neu"), "LSUPackages");
  EXPECT_FALSE(platform::create_private_folder(deep));
#ifdef _WIN32
  expect_administrators_only(dacl_of(base.file("neu")));
#else
  ASSERT_EQ(::stat(base.file("neu").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
#endif
}

}  // namespace
