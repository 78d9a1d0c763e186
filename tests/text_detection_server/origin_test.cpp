/*
 * Pins down which browser origins and which Host headers the service accepts, through two tables
 * of cases run against tds::origin_allowed and tds::host_allowed. Each row holds the input, the
 * configured allow list and the expected verdict, and a single test body per table makes the
 * comparison. Many of the refused rows are near misses, where a loopback or listed name appears in
 * the text without being the host, so matching by prefix or substring would fail them.
 */
#include "text_detection_server/origin.hpp"

#include <gtest/gtest.h>

namespace {

// One row of the origin table. The label becomes the end of the test's name, so it must be unique
// in the table and hold only letters, digits and underscores.
struct OriginCase {
  const char* label;
  std::string origin;
  std::vector<std::string> allowed;
  bool expected;
};

class OriginTest : public ::testing::TestWithParam<OriginCase> {};

// Web pages (http, https, and ws/wss, which also name a network host) are served from loopback
// hosts only; "null" is any page's sandboxed frame; other schemes are programs on this machine.
TEST_P(OriginTest, WebPagesFromLoopbackProgramsAndListedOrigins) {
  EXPECT_EQ(tds::origin_allowed(GetParam().origin, GetParam().allowed), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OriginTest,
    ::testing::Values(
        OriginCase{"localhost_port", "http://localhost:3000", {}, true},
        OriginCase{"localhost_upper", "HTTP://LocalHost", {}, true},
        OriginCase{"ipv4_loopback", "http://127.0.0.1:1787", {}, true},
        OriginCase{"ipv6_loopback", "http://[::1]:8080", {}, true},
        OriginCase{"wss_loopback", "wss://localhost", {}, true},
        OriginCase{"foreign", "https://example.com", {}, false},
        OriginCase{"foreign_upper_scheme", "HTTPS://Example.com", {}, false},
        OriginCase{"foreign_ws", "ws://evil.example", {}, false},
        OriginCase{"foreign_wss", "WSS://evil.example:443", {}, false},
        OriginCase{"loopback_ip_as_subdomain", "http://127.0.0.1.example.com", {}, false},
        OriginCase{"localhost_as_subdomain", "http://localhost.evil.example", {}, false},
        OriginCase{"localhost_as_userinfo", "http://localhost@evil.example", {}, false},
        OriginCase{
            "localhost_as_userinfo_with_port", "http://localhost:80@evil.example", {}, false},
        OriginCase{"localhost_then_path", "http://localhost/.evil.example", {}, false},
        OriginCase{"ipv6_then_more", "http://[::1]evil.example", {}, false},
        OriginCase{"bad_port", "http://localhost:x.evil.example", {}, false},
        OriginCase{"localhost_in_path", "https://evil.example/localhost", {}, false},
        OriginCase{"other_loopback_ip", "http://127.0.0.2", {}, false},
        OriginCase{"no_scheme", "localhost", {}, false}, OriginCase{"null", "null", {}, false},
        OriginCase{"file", "file://", {}, true}, OriginCase{"app", "app://x", {}, true},
        OriginCase{"tauri", "tauri://localhost", {}, true},
        OriginCase{"chrome_extension", "chrome-extension://abc", {}, true},
        OriginCase{"moz_extension", "moz-extension://abc", {}, true},
        OriginCase{"listed_null", "null", {"null"}, true},
        OriginCase{"listed_origin", "https://app.example", {"https://app.example"}, true},
        OriginCase{"listed_origin_case", "https://App.Example", {"https://app.example"}, true},
        OriginCase{"listed_host", "https://app.example:444", {"app.example"}, true},
        OriginCase{"listed_other_scheme", "http://app.example", {"https://app.example"}, false},
        OriginCase{
            "listed_host_as_userinfo", "https://app.example@evil.example", {"app.example"}, false},
        OriginCase{"listed_other_origin", "https://example.com", {"https://app.example"}, false}),
    [](const auto& info) { return info.param.label; });

// One row of the Host header table; the label names the test under the same rules as in
// OriginCase.
struct HostCase {
  const char* label;
  std::string host;  // the Host header
  // True when the service also serves other machines; a foreign name such as "evil.example" is
  // then accepted with nothing listed.
  bool beyond_loopback;
  std::vector<std::string> allowed;
  bool expected;
};

class HostTest : public ::testing::TestWithParam<HostCase> {};

// This machine's names always; other names only when the service serves other machines or an
// allowed origin names them (DNS rebinding: a foreign name that resolves to 127.0.0.1).
TEST_P(HostTest, LoopbackNamesListedHostsOrEveryHostBeyondLoopback) {
  const HostCase& c = GetParam();
  EXPECT_EQ(tds::host_allowed(c.host, c.beyond_loopback, c.allowed), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostTest,
    ::testing::Values(
        HostCase{"localhost_port", "localhost:1787", false, {}, true},
        HostCase{"localhost_upper", "LocalHost", false, {}, true},
        HostCase{"ipv4_loopback", "127.0.0.1", false, {}, true},
        HostCase{"ipv6_loopback", "[::1]:1787", false, {}, true},
        HostCase{"none", "", false, {}, true},
        HostCase{"foreign", "evil.example:1787", false, {}, false},
        HostCase{"localhost_as_subdomain", "localhost.evil.example", false, {}, false},
        HostCase{"localhost_as_userinfo", "localhost@evil.example", false, {}, false},
        HostCase{"ipv6_unbracketed", "::1:1787", false, {}, false},
        HostCase{"foreign_beyond_loopback", "evil.example", true, {}, true},
        HostCase{"listed_origin", "app.example:8080", false, {"https://app.example"}, true},
        HostCase{"listed_host", "App.Example", false, {"app.example"}, true},
        HostCase{"listed_other", "evil.example", false, {"app.example"}, false}),
    [](const auto& info) { return info.param.label; });

}  // namespace
