/*
 * Checks the steps that arguments pass through before a command acts on them. Helpers working on
 * the raw list find out whether JSON is wanted, look up single values and move flags ahead of the
 * operands; that move matters because FlagSet::parse stops at the first operand and returns the
 * rest unparsed. The last test covers the check of preset names, which works on the value alone.
 */
#include "cli/flags.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "util/text.hpp"

namespace blandify::cli {
namespace {

using Args = std::vector<std::string>;

TEST(CliJSONRequested, FirstDecidingArgumentWins) {
    // An empty or unreadable value still counts as a request for JSON, although the parser refuses
    // a value such as "yes" later. The name must match in full, so --jsonx decides nothing.
    const std::pair<Args, bool> cases[] = {
        {{"a.docx", "--json"}, true},   {{"-json"}, true},           {{"--json=false", "--json"}, false},
        {{"--json=0"}, false},          {{"-json=true"}, true},      {{"--json="}, true},
        {{"--json=bogus"}, true},       {{"a.docx"}, false},         {{"--jsonx"}, false},
    };
    for (const auto& [args, want] : cases) EXPECT_EQ(cliJSONRequested(args), want) << ::testing::PrintToString(args);
}

TEST(CliFlagOrder, MovesFlagsAndTheirValuesFirst) {
    // Flags named here, without dashes, take the next argument along: "a.docx --preset privacy b"
    // becomes "--preset privacy a.docx b". An empty argument or a lone "-" is an operand and keeps
    // its place. "--" moves to the front with all that follows it, so "-b" stays an operand but
    // now stands before "a".
    const std::set<std::string> value = {"preset", "output", "name"};
    const std::pair<Args, Args> cases[] = {
        {{"a.docx", "--json"}, {"--json", "a.docx"}},
        {{"a.docx", "--preset", "privacy", "b"}, {"--preset", "privacy", "a.docx", "b"}},
        {{"--preset=x", "a"}, {"--preset=x", "a"}},
        {{"a", "--", "-b"}, {"--", "-b", "a"}},
        {{"", "-", "a"}, {"", "-", "a"}},
        {{"--preset", ""}, {"--preset", ""}},
    };
    for (const auto& [in, want] : cases) {
        auto got = cliFlagOrder(in, value);
        ASSERT_TRUE(got) << ::testing::PrintToString(in);
        EXPECT_EQ(*got, want);
    }
    // A value is missing when the list ends after the flag or when the next argument starts with a
    // dash. An empty string, as in the last case above, is a value.
    for (const Args& bad : {Args{"a.docx", "--preset"}, Args{"--name", "--json"}, Args{"---output", "-x"}}) {
        auto got = cliFlagOrder(bad, value);
        ASSERT_FALSE(got);
    }
    EXPECT_EQ(cliFlagOrder({"a.docx", "--preset"}, value).error().text(), "missing value for --preset");
}

TEST(CliStringFlagValue, RawLookupBeforeDoubleDash) {
    auto v = cliStringFlagValue({"a", "-output", "dir"}, "output");
    ASSERT_TRUE(v);
    EXPECT_TRUE(v->found);
    EXPECT_EQ(v->value, "dir");
    // "--output=" is found with an empty value, which lets a caller tell it from a flag that was
    // not given.
    v = cliStringFlagValue({"--output=", "x"}, "output");
    EXPECT_TRUE(v->found);
    EXPECT_EQ(v->value, "");
    EXPECT_FALSE(cliStringFlagValue({"--", "--output", "x"}, "output")->found);
    EXPECT_EQ(cliStringFlagValue({"--output", "-x"}, "output").error().text(), "missing value for --output");
    EXPECT_FALSE(cliStringFlagValue({"--outputs", "x"}, "output")->found);
}

// Returns a fresh set for each parse, since parsed values stay in the set. The flags are added out
// of alphabetical order on purpose of the listing test, which expects them sorted.
FlagSet processFlags() {
    FlagSet fs("process");
    fs.addBool("json", false, "print JSON");
    fs.addString("preset", "morvantel", "preset");
    fs.addBool("dry-run", false, "show planned changes without writing");
    return fs;
}

TEST(FlagSet, ParsesLikeTheClassicGrammar) {
    auto fs = processFlags();
    // Later values replace earlier ones: json goes from false to true, preset from privacy to
    // personal. Parsing ends at "a", so --dry-run is returned as an operand and its flag keeps the
    // default.
    auto rest = fs.parse({"-json=f", "--preset", "privacy", "--json", "--preset=personal", "a", "--dry-run"});
    ASSERT_TRUE(rest);
    EXPECT_EQ(*rest, (Args{"a", "--dry-run"}));
    EXPECT_TRUE(fs.boolValue("json"));
    EXPECT_FALSE(fs.boolValue("dry-run"));
    EXPECT_EQ(fs.stringValue("preset"), "personal");
    auto fs2 = processFlags();
    EXPECT_EQ(*fs2.parse({"--", "--json"}), Args{"--json"});
    EXPECT_FALSE(fs2.boolValue("json"));
}

TEST(FlagSet, ErrorsAndListing) {
    // "-h" and "--help" are not registered in the set, yet they give the help error in place of
    // "not defined".
    const std::pair<Args, const char*> cases[] = {
        {{"--bogus"}, "flag provided but not defined: -bogus"},
        {{"--preset"}, "flag needs an argument: -preset"},
        {{"--json=yes"}, "invalid boolean value \"yes\" for -json: parse error"},
        {{"---json"}, "bad flag syntax: ---json"},
        {{"-=x"}, "bad flag syntax: -=x"},
        {{"-h"}, "flag: help requested"},
        {{"--help"}, "flag: help requested"},
    };
    const std::string listing =
        "Usage of process:\n"
        "  -dry-run\n    \tshow planned changes without writing\n"
        "  -json\n    \tprint JSON\n"
        "  -preset string\n    \tpreset (default \"morvantel\")\n";
    for (const auto& [args, message] : cases) {
        auto fs = processFlags();
        std::ostringstream out;
        fs.setOutput(&out);
        auto rest = fs.parse(args);
        ASSERT_FALSE(rest);
        EXPECT_EQ(rest.error().text(), message);
        // Help writes the listing alone, while the other errors put their message on a line before
        // it.
        bool help = std::string(message) == "flag: help requested";
        EXPECT_EQ(out.str(), (help ? "" : std::string(message) + "\n") + listing);
    }
    auto quiet = processFlags();
    quiet.setOutput(nullptr);
    EXPECT_FALSE(quiet.parse({"--bogus"}));
}

// Keys are matched as the engine matches them, so nothing it acted on before
// is refused now; only keys it would ignore are.
TEST(PresetValueError, KnownKeysPassInAnyCaseAndWithBlanks) {
    for (const char* known : {"privacy", "PRIVACY", " privacy ", "\tPrivacy", "morvantel", "MorVantel ", "personal",
                              " Personal"})
        EXPECT_EQ(presetValueError(known), std::nullopt) << known;
    // Blanks are dropped only around the key, so "pers onal" is refused. The message quotes the
    // value as it was typed.
    for (const char* unknown : {"privcy", "professional", "privacy preset", "morvantel!", "pers onal"})
        EXPECT_EQ(presetValueError(unknown).value_or(""),
                  "invalid value " + quoteText(unknown) +
                      " for -preset: unknown preset (choose privacy, morvantel or personal)");
}

}  // namespace
}  // namespace blandify::cli
