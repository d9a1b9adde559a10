// The ADMX template and its two ADML files: well-formed, every string and presentation they name
// is there, and the value names are exactly those the program reads (engine::MACHINE_POLICY_VALUES).
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <map>
#include <regex>
#include <set>
#include <string>

#include "engine/policies.h"

namespace {

const std::string DIR = CORVANE_POLICIES_DIR;
const char* const LANGUAGES[] = {"de-DE", "en-US"};

pugi::xml_document load(const std::string& path) {
  pugi::xml_document doc;
  const pugi::xml_parse_result r = doc.load_file(path.c_str());
  EXPECT_TRUE(r) << path << ": " << r.description() << " at offset " << r.offset;
  return doc;
}

// Every "$(kind.id)" in any attribute of the document.
std::set<std::string> references(const pugi::xml_node& root, const std::string& kind) {
  std::set<std::string> ids;
  const std::regex pattern("^\\$\\(" + kind + "\\.([^)]+)\\)$");
  for (const pugi::xpath_node& n : root.select_nodes("//@*")) {
    std::smatch m;
    const std::string value = n.attribute().value();
    if (std::regex_match(value, m, pattern)) ids.insert(m[1]);
  }
  return ids;
}

std::set<std::string> ids_of(const pugi::xml_node& root, const char* xpath) {
  std::set<std::string> ids;
  for (const pugi::xpath_node& n : root.select_nodes(xpath)) ids.insert(n.node().attribute("id").value());
  return ids;
}

TEST(PolicyTemplate, ValueNamesAreExactlyThoseTheProgramReadsWithTheirTypes) {
  const auto admx = load(DIR + "/corvane.admx");
  std::map<std::string, std::string> in_template;  // value name -> element kind
  for (const pugi::xpath_node& n : admx.select_nodes("//*[@valueName]")) {
    const std::string name = n.node().attribute("valueName").value();
    EXPECT_EQ(in_template.count(name), 0u) << name << " twice";
    in_template[name] = n.node().name();
  }
  std::map<std::string, std::string> in_code;
  for (const auto& v : engine::MACHINE_POLICY_VALUES) {
    // A switch is the policy's own on and off: its value name stands on the policy element.
    in_code[std::string(v.name)] = v.kind == engine::PolicyKind::Text   ? "text"
                                   : v.kind == engine::PolicyKind::List ? "multiText"
                                   : v.kind == engine::PolicyKind::Flag ? "policy"
                                                                        : "decimal";
  }
  EXPECT_EQ(in_template, in_code);
  // Every policy writes under the one key the program reads, for the machine.
  for (const pugi::xpath_node& n : admx.select_nodes("//policy")) {
    EXPECT_EQ(n.node().attribute("key").value(), std::string(engine::POLICY_KEY));
    EXPECT_EQ(n.node().attribute("class").value(), std::string("Machine"));
  }
  // The hour is bounded where the program bounds it.
  const auto hour = admx.select_node("//decimal[@valueName='SilentCheckHour']").node();
  EXPECT_EQ(hour.attribute("minValue").as_int(-1), 0);
  EXPECT_EQ(hour.attribute("maxValue").as_int(-1), 23);
  const auto install_hour = admx.select_node("//decimal[@valueName='InstallTaskHour']").node();
  EXPECT_EQ(install_hour.attribute("minValue").as_int(-1), 0);
  EXPECT_EQ(install_hour.attribute("maxValue").as_int(-1), 23);
  const auto deferrals = admx.select_node("//decimal[@valueName='InstallRestartDeferrals']").node();
  EXPECT_EQ(deferrals.attribute("minValue").as_int(-1), 0);
  EXPECT_EQ(deferrals.attribute("maxValue").as_int(-1), engine::INSTALL_RESTART_DEFERRALS_MAX);
  // A switch writes exactly the 1 and 0 the program takes as on and off.
  for (const auto& v : engine::MACHINE_POLICY_VALUES) {
    if (v.kind != engine::PolicyKind::Flag) continue;
    const auto policy =
        admx.select_node(("//policy[@valueName='" + std::string(v.name) + "']").c_str()).node();
    EXPECT_EQ(policy.select_node("enabledValue/decimal").node().attribute("value").as_int(-1), 1) << v.name;
    EXPECT_EQ(policy.select_node("disabledValue/decimal").node().attribute("value").as_int(-1), 0) << v.name;
  }
}

TEST(PolicyTemplate, EveryReferenceOfTheTemplateExistsInEachLanguage) {
  const auto admx = load(DIR + "/corvane.admx");
  // Categories and supportedOn refer to the template's own definitions.
  std::set<std::string> categories, definitions;
  for (const auto& n : admx.select_nodes("//categories/category")) categories.insert(n.node().attribute("name").value());
  for (const auto& n : admx.select_nodes("//supportedOn/definitions/definition")) {
    definitions.insert(n.node().attribute("name").value());
  }
  for (const auto& n : admx.select_nodes("//parentCategory")) {
    EXPECT_TRUE(categories.count(n.node().attribute("ref").value())) << n.node().attribute("ref").value();
  }
  for (const auto& n : admx.select_nodes("//policy/supportedOn")) {
    EXPECT_TRUE(definitions.count(n.node().attribute("ref").value()));
  }
  const std::set<std::string> strings = references(admx, "string");
  const std::set<std::string> presentations = references(admx, "presentation");
  EXPECT_FALSE(strings.empty());
  EXPECT_FALSE(presentations.empty());
  for (const char* language : LANGUAGES) {
    SCOPED_TRACE(language);
    const auto adml = load(DIR + "/" + language + "/corvane.adml");
    const std::set<std::string> table = ids_of(adml, "//stringTable/string");
    for (const auto& id : strings) EXPECT_TRUE(table.count(id)) << "string " << id;
    const std::set<std::string> shown = ids_of(adml, "//presentationTable/presentation");
    for (const auto& id : presentations) EXPECT_TRUE(shown.count(id)) << "presentation " << id;
    // Each presentation's boxes belong to elements of the policy that shows it.
    for (const auto& p : admx.select_nodes("//policy[@presentation]")) {
      const std::string ref = p.node().attribute("presentation").value();
      const std::string id = ref.substr(15, ref.size() - 16);  // "$(presentation." ... ")"
      std::set<std::string> elements;
      for (const auto& e : p.node().select_nodes("elements/*")) elements.insert(e.node().attribute("id").value());
      const auto presentation =
          adml.select_node(("//presentationTable/presentation[@id='" + id + "']").c_str()).node();
      for (const auto& box : presentation.select_nodes("*[@refId]")) {
        EXPECT_TRUE(elements.count(box.node().attribute("refId").value()))
            << id << ": " << box.node().attribute("refId").value();
      }
    }
    // No string of the table is left empty.
    for (const auto& n : adml.select_nodes("//stringTable/string")) {
      EXPECT_FALSE(std::string(n.node().child_value()).empty()) << n.node().attribute("id").value();
    }
  }
}

}  // namespace
