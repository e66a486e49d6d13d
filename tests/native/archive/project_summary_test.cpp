/*
 * Checks read_project_summary, which reads project JSON into a ProjectFile whose postprocessor
 * list carries a group, a name and a dir for each entry. Two forms are read: objects with named
 * fields in any order, and arrays that hold the same fields by position. Unknown values are
 * skipped, whatever their shape or depth. Every refusal names what was wrong and where, as " at
 * line … column …".
 */
#include <gtest/gtest.h>

#include "archive/project_summary.h"

namespace kv::archive {
namespace {

// Expected dirs in list order; first_group is compared only when the list has an entry, and
// defaults to empty when no group is given.
struct Accepted {
  const char* text;
  std::vector<std::string> dirs;
  std::string first_group = "";
};

TEST(ProjectSummary, AcceptsBothFormsAndStepsOverUnknownValues) {
  const Accepted cases[] = {
      {R"({"name":"Demo","data":{}})", {}},
      {R"({"data":{"postprocessor":[]},"name":"Demo"})", {}},
      {"{\n    \"name\": \"Demo\",\n    \"data\": {\n        \"tree\": {\"a\": [1, -2.5e3, true, null, "
       "{\"b\": []}]},\n"
       "        \"preprocessor\": {\"x\": \"y\"},\n        \"postprocessor\": [\n"
       "            {\"group\": \"sweep\", \"name\": \"run1\", \"dir\": "
       "\"simulations\\\\Demo\\\\sweep\\\\run1\"}\n"
       "        ]\n    }\n}\n",
       {"simulations\\Demo\\sweep\\run1"},
       "sweep"},
      {R"({"name":"D","data":{"postprocessor":[{"name":"r","dir":"a\u005cb"}]}})", {"a\\b"}},
      {R"({"name":"D","data":{"postprocessor":[{"name":"r","dir":"d","extra":{"deep":[[[]]]},"Dir":1}]}})",
       {"d"}},
      {R"(["Demo",[[["g","r","d1"],{"name":"r","dir":"d2"}]]])", {"d1", "d2"}, "g"},
      {R"(["Demo",[]])", {}},
      {R"({"name":"D","data":{"tree":1,"tree":2}})", {}},
      {R"({"name":"D","data":{},"x":1,"x":[2]})", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto read = read_project_summary(c.text);
    ASSERT_TRUE(read.ok()) << read.error();
    const ProjectFile& p = read.value();
    std::vector<std::string> dirs;
    for (const auto& e : p.postprocessor)
      dirs.push_back(e.dir);
    EXPECT_EQ(dirs, c.dirs);
    if (!p.postprocessor.empty()) {
      EXPECT_EQ(p.postprocessor[0].group, c.first_group);
    }
  }
}

TEST(ProjectSummary, RefusesWhatIsNotAProjectFileAndSaysWhy) {
  struct Refused {
    const char* text;
    // Only a substring of the error is required, since the full wording also carries the position.
    const char* names; // a part of the description
  };
  // Repeating a known key is refused even though repeated unknown keys pass. An array entry needs
  // exactly three elements, so two elements or an empty array fail, and a fourth is trailing. "01"
  // stops after the 0, so the parser then wants `,` or `}`.
  const Refused cases[] = {
      {"", "EOF"},
      {"\xEF\xBB\xBF{\"name\":\"D\",\"data\":{}}", "struct ProjectFile"},
      {"null", "struct ProjectFile"},
      {R"({"name":"D","data":null})", "struct ProjectDataSection"},
      {R"({"name":"D","data":{"postprocessor":null}})", "a sequence"},
      {R"({"name":"D","data":{"postprocessor":[null]}})", "struct PostprocessorEntry"},
      {R"({"name":1,"data":{}})", "a string"},
      {R"({"data":{}})", "`name`"},
      {R"({"name":"D"})", "`data`"},
      {R"({})", "`name`"},
      {R"({"name":"D","data":{"postprocessor":[{"dir":"d"}]}})", "`name`"},
      {R"({"name":"D","data":{"postprocessor":[{"name":"r"}]}})", "`dir`"},
      {R"({"name":"D","data":{"postprocessor":[{"group":null,"name":"r","dir":"d"}]}})", "a string"},
      {R"({"name":"D","data":{"postprocessor":[{"name":"r","Dir":"d"}]}})", "`dir`"},
      {R"({"name":"D","name":"D","data":{}})", "duplicate field `name`"},
      {R"({"name":"D","data":{"postprocessor":[],"postprocessor":[]}})", "duplicate field `postprocessor`"},
      {R"({"name":"D","data":{"postprocessor":[{"name":"r","dir":"a","dir":5}]}})", "duplicate field `dir`"},
      {R"(["Demo"])", "struct ProjectFile with 2 elements"},
      {R"(["Demo",[],1])", "trailing"},
      {R"(["D",[[["","r"]]]])", "struct PostprocessorEntry with 3 elements"},
      {R"(["D",[[[]]]])", "invalid length 0"},
      {R"(["D",[[["","r","d","x"]]]])", "trailing"},
      {"{\"name\":\"D\",\"data\":{}}\n{}", "trailing characters"},
      {R"({"name":"D","data":{},})", "key must be a string"},
      {R"({"name":"D","data":{"tree":[1,]}})", "expected value"},
      {R"({"name":"D","data":{"tree":01}})", "expected `,` or `}`"},
      {"{\"name\":\"a\tb\",\"data\":{}}", "control character"},
      {R"({"name":"\ud800","data":{}})", "surrogate"},
      {R"({"name":"D","data":{"tree":{"a":tru}}})", "expected value"},
      {R"({"name":"D","data":{"tree":[[[[)", "EOF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto read = read_project_summary(c.text);
    ASSERT_FALSE(read.ok());
    const std::string& error = read.error();
    EXPECT_NE(error.find(c.names), std::string::npos) << error;
    // Every refusal, including one at end of input, carries a position.
    EXPECT_NE(error.find(" at line "), std::string::npos) << error;
  }
}

TEST(ProjectSummary, DeepUnknownValuesNeedNoStack) {
  // 200,000 nested brackets inside an unknown value must be accepted, so skipping it cannot take a
  // call frame per level.
  std::string deep =
      R"({"name":"D","data":{"tree":)" + std::string(200000, '[') + std::string(200000, ']') + "}}";
  const auto read = read_project_summary(deep);
  EXPECT_TRUE(read.ok()) << read.error();
}

TEST(ProjectSummary, PositionNamesLineAndColumn) {
  const auto read = read_project_summary("{\n  \"name\": 5");
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error(), "invalid type: a number, expected a string at line 2 column 11");
}

} // namespace
} // namespace kv::archive
