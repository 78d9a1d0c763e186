#include "text_detection_server/origin.hpp"

#include <gtest/gtest.h>

namespace {

struct OriginCase {
  const char* label;
  std::string origin;
  std::vector<std::string> allowed;
  bool expected;
};

class OriginTest : public ::testing::TestWithParam<OriginCase> {};

TEST_P(OriginTest, AllowsLoopbackAndListedOrigins) {
  EXPECT_EQ(tds::origin_allowed(GetParam().origin, GetParam().allowed), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OriginTest,
    ::testing::Values(
        OriginCase{"localhost_port", "http://localhost:8080", {}, true},
        OriginCase{"localhost_upper", "HTTP://LocalHost", {}, true},
        OriginCase{"ipv4_loopback", "http://127.0.0.1:1787", {}, true},
        OriginCase{"ipv6_loopback", "http://[::1]:1787", {}, true},
        OriginCase{"foreign", "https://evil.example", {}, false},
        OriginCase{"localhost_as_subdomain", "https://localhost.evil.example", {}, false},
        OriginCase{"localhost_in_userinfo_like", "https://evil.example/localhost", {}, false},
        OriginCase{"null_origin", "null", {}, false},
        OriginCase{"other_loopback_ip", "http://127.0.0.2", {}, false},
        OriginCase{"listed_origin", "https://app.example", {"https://app.example"}, true},
        OriginCase{"listed_origin_case", "https://App.Example", {"https://app.example"}, true},
        OriginCase{"listed_host", "https://app.example:444", {"app.example"}, true},
        OriginCase{"listed_other_scheme", "http://app.example", {"https://app.example"}, false},
        OriginCase{"listed_null", "null", {"null"}, true}),
    [](const auto& info) { return info.param.label; });

}  // namespace
