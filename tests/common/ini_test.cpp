/*
 * Checks how values are looked up in INI text and how keys are written into one section of it.
 * Lookups trim names and values, ignore case in names, treat sections of the same name as one and
 * give nothing for an empty value. Written text is also parsed again, so that the writer's
 * escaping and the reader's unescaping are held to match.
 */
#include "common/ini.hpp"

#include <gtest/gtest.h>

namespace {

TEST(IniFile, ReadsValuesAsObsDoes) {
  // The near misses `OBSWebSocketX` and `ServerPasswordX` stand before the real names, so a match
  // by prefix would give x or y instead of the password.
  const auto ini = tds::IniFile::parse(
      "\xEF\xBB\xBF"
      "Orphan=before any section\r\n"
      "; comment\r\n"
      "[OBSWebSocketX]\r\n"
      "ServerPassword=x\r\n"
      "[ OBSWebSocket ]\r\n"
      "ServerPasswordX=y\r\n"
      "  ServerPassword = p=w d \r\n"
      "ServerPassword=second\r\n"
      "#Commented=1\r\n"
      "Empty=\r\n"
      "Escaped=a\\\\b\\nc\\rd\\te\r\n"
      "NoEquals\r\n"
      "[General]\r\n"
      "Name=general\r\n"
      "[obswebsocket]\r\n"
      "Later=later section of the same name\n"
      "Last=no line end");
  struct Case {
    const char* section;
    const char* key;
    std::optional<std::string> value;
  };
  // For `Escaped`, the file holds a doubled backslash, which reads as one, and the escapes for
  // line feed and carriage return, which are resolved; the backslash before the t stays, as that
  // escape is not resolved.
  const Case cases[] = {
      {"OBSWebSocket", "ServerPassword", "p=w d"},  // trimmed, first of two, split at the first '='
      {"obswebsocket", "SERVERPASSWORD", "p=w d"},  // names compare without regard to case
      {"OBSWebSocketX", "ServerPassword", "x"},
      {"OBSWebSocket", "Escaped", "a\\b\nc\rd\\te"},
      {"General", "Name", "general"},
      {"OBSWebSocket", "Later", "later section of the same name"},
      {"OBSWebSocket", "Last", "no line end"},
      {"OBSWebSocket", "Empty", std::nullopt},
      {"OBSWebSocket", "Commented", std::nullopt},
      {"OBSWebSocket", "#Commented", std::nullopt},
      {"OBSWebSocket", "NoEquals", std::nullopt},
      {"", "Orphan", std::nullopt},
      {"OBSWebSocket", "Missing", std::nullopt},
      {"Missing", "Name", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ini.get(c.section, c.key), c.value) << c.section << "/" << c.key;
}

// A file that does not exist is no error: `load` gives an object in which the lookup finds
// nothing.
TEST(IniFile, MissingFileAndEmptyTextHoldNothing) {
  EXPECT_EQ(tds::IniFile::load("/nonexistent/global.ini").get("OBSWebSocket", "ServerPort"),
            std::nullopt);
  EXPECT_EQ(tds::IniFile::parse("").get("", ""), std::nullopt);
}

// Writing keys into a section keeps every other line as it was.
TEST(IniFile, WithValuesChangesOnlyTheSectionsKeys) {
  // A value of `std::nullopt` asks for the key to be removed. The backslash in the password has to
  // come out doubled in the file.
  const std::vector<tds::IniValue> values = {
      {"ServerEnabled", "true"}, {"ServerPassword", "a\\b"}, {"AlertsEnabled", std::nullopt}};
  struct Case {
    const char* name;
    const char* before;
    const char* after;
  };
  // In the third case `serverenabled = false` becomes `ServerEnabled=true` where it stood, in the
  // spelling of the request, and the second entry goes. `ServerPassword` lands after `ServerPort`
  // but before the blank line, and the `ServerEnabled` under `[General]` is left alone. In the
  // last case the file's CRLF is used for new lines and also completes the last one.
  const Case cases[] = {
      {"empty file", "", "[OBSWebSocket]\nServerEnabled=true\nServerPassword=a\\\\b\n"},
      {"other sections kept, section added after a blank line", "[General]\nName=x\n; note\n",
       "[General]\nName=x\n; note\n\n[OBSWebSocket]\nServerEnabled=true\nServerPassword=a\\\\b\n"},
      {"keys replaced in place, duplicates and removed keys dropped, new keys after the last entry",
       "[obswebsocket]\nserverenabled = false\nAlertsEnabled=true\nServerPort=4455\n"
       "ServerEnabled=false\n\n[General]\nServerEnabled=false\n",
       "[obswebsocket]\nServerEnabled=true\nServerPort=4455\nServerPassword=a\\\\b\n\n"
       "[General]\nServerEnabled=false\n"},
      {"CRLF, byte-order mark and a last line without its end",
       "\xEF\xBB\xBF[OBSWebSocket]\r\nServerPort=1\r\n[B]\r\nk=v",
       "\xEF\xBB\xBF[OBSWebSocket]\r\nServerPort=1\r\nServerEnabled=true\r\n"
       "ServerPassword=a\\\\b\r\n[B]\r\nk=v\r\n"},
  };
  for (const auto& c : cases) {
    const std::string after = tds::with_ini_values(c.before, "OBSWebSocket", values);
    EXPECT_EQ(after, c.after) << c.name;
    // Reading the result back shows that the doubled backslash returns as a single one, whatever
    // the layout of the text before.
    const auto ini = tds::IniFile::parse(after);
    EXPECT_EQ(ini.get("OBSWebSocket", "ServerPassword"), "a\\b") << c.name;
    EXPECT_EQ(ini.get("OBSWebSocket", "AlertsEnabled"), std::nullopt) << c.name;
  }
}

}  // namespace
