#include "common/ini.hpp"

#include <gtest/gtest.h>

namespace {

TEST(IniFile, ReadsValuesAsObsDoes) {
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

TEST(IniFile, MissingFileAndEmptyTextHoldNothing) {
  EXPECT_EQ(tds::IniFile::load("/nonexistent/global.ini").get("OBSWebSocket", "ServerPort"),
            std::nullopt);
  EXPECT_EQ(tds::IniFile::parse("").get("", ""), std::nullopt);
}

}  // namespace
