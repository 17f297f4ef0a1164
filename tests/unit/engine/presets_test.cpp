/*
 * Checks how a preset turns what the user typed into the settings applied to one file.
 * effectiveSettings starts from the manual record and blanks, replaces or fills fields according
 * to the preset key; the file's extension picks the application name. The last tests cover the
 * name that one preset requires and the labels shown for the keys.
 */
#include "engine/presets.hpp"

#include <gtest/gtest.h>

namespace blandify {
namespace {

BatchRequest request(std::string preset, EditSettings manual = {}, std::string name = "") {
    BatchRequest r;
    r.preset = std::move(preset);
    r.settings = std::move(manual);
    r.personalName = std::move(name);
    return r;
}

FileReport reportWith(std::string extension) {
    FileReport r;
    r.extension = std::move(extension);
    return r;
}

TEST(EffectiveSettings, Privacy) {
    EditSettings manual{.title = "T", .author = "A", .subject = "S", .keywords = "K", .company = "C",
                        .modified = "2024-01-01T00:00:00Z"};
    // The key is matched without regard to case.
    for (const char* key : {"privacy", "PRIVACY", "Privacy"}) {
        auto s = effectiveSettings(reportWith(".docx"), request(key, manual));
        // Typed descriptive fields survive, whereas author, company and date are blanked even when
        // the user typed them.
        EXPECT_EQ(s.title, "T");
        EXPECT_EQ(s.subject, "S");
        EXPECT_EQ(s.keywords, "K");
        EXPECT_EQ(s.author, "");
        EXPECT_EQ(s.company, "");
        EXPECT_EQ(s.modified, "");
        EXPECT_TRUE(s.clearCustom && s.clearNonEssential && s.removeSuspicious);
    }
    // Surrounding blanks: no preset for the settings, though the privacy removals still apply.
    auto blanks = effectiveSettings(reportWith(".docx"), request(" privacy ", manual));
    EXPECT_EQ(blanks.author, "A");
    EXPECT_FALSE(blanks.clearNonEssential);
    // isPrivacyPreset trims its argument, unlike the key match in effectiveSettings.
    EXPECT_TRUE(isPrivacyPreset(" privacy "));
}

TEST(EffectiveSettings, Personal) {
    auto s = effectiveSettings(reportWith(".docx"),
                               request("personal", {.author = "X", .company = "Co", .manager = "M"}, "  Ana "));
    // The personal name is trimmed and wins over the typed author "X". It also becomes the last
    // modifier, while the typed company and manager are dropped.
    EXPECT_EQ(s.author, "Ana");
    EXPECT_EQ(s.lastModifiedBy, "Ana");
    EXPECT_EQ(s.company, "");
    EXPECT_EQ(s.manager, "");
    EXPECT_TRUE(s.removeSuspicious);
    EXPECT_FALSE(s.clearCustom);
}

TEST(EffectiveSettings, MorvantelFillsBlanksAndKeepsWhatWasTyped) {
    // A typed value is kept as it is, blanks around it included. A value of blanks only counts as
    // empty and is filled.
    auto s = effectiveSettings(reportWith(".xlsx"), request("morvantel", {.author = " Ana ", .company = "   "}));
    EXPECT_EQ(s.author, " Ana ");
    EXPECT_EQ(s.company, "Morvantel");
    EXPECT_EQ(s.lastModifiedBy, "Morvantel");
    EXPECT_EQ(s.manager, "Morvantel");
    EXPECT_EQ(s.creator, "Microsoft Office");
    EXPECT_EQ(s.application, "Microsoft Excel");
    EXPECT_TRUE(s.removeSuspicious);
    // A PDF and a file without extension both get the general name instead of that of one
    // application.
    const std::pair<const char*, const char*> apps[] = {
        {".docx", "Microsoft Word"}, {".pptx", "Microsoft PowerPoint"}, {".pdf", "Microsoft Office"}, {"", "Microsoft Office"}};
    for (auto [ext, app] : apps) EXPECT_EQ(effectiveSettings(reportWith(ext), request("Morvantel")).application, app);
}

TEST(EffectiveSettings, NoPresetReturnsTheManualRecord) {
    EditSettings manual{.title = "T", .producer = "P", .clearCustom = true};
    // "custom" acts like an empty key: the manual record comes back as typed, with no flag
    // switched on.
    for (const char* key : {"", "custom"}) {
        auto s = effectiveSettings(reportWith(".docx"), request(key, manual));
        EXPECT_EQ(s.title, "T");
        EXPECT_EQ(s.producer, "P");
        EXPECT_TRUE(s.clearCustom);
        EXPECT_FALSE(s.removeSuspicious);
    }
}

TEST(ValidatePresetRequirements, PersonalNeedsAName) {
    // This check does trim the key, so " Personal " still asks for a name, and a name of blanks
    // counts as missing.
    EXPECT_EQ(validatePresetRequirements(request(" Personal ", {}, "  "))->text(),
              "personal preset requires a name; supply --name or set a default in Settings");
    EXPECT_FALSE(validatePresetRequirements(request("personal", {}, "Ana")));
    EXPECT_FALSE(validatePresetRequirements(request("privacy")));
}

TEST(PresetLabel, KnownKeysAndPassThrough) {
    EXPECT_EQ(presetLabel("privacy"), "Privacy Clean");
    EXPECT_EQ(presetLabel("Personal"), "Personal");
    EXPECT_EQ(presetLabel("MORVANTEL"), "Morvantel Professional");
    // An unknown key comes back with its case unchanged, not as an error.
    EXPECT_EQ(presetLabel("MyPreset"), "MyPreset");
    EXPECT_EQ(presetLabel(""), "");
}

}  // namespace
}  // namespace blandify
