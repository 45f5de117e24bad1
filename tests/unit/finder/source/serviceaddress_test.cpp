#include "finder/source/serviceaddress.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

using namespace Lanscout;

namespace {

constexpr std::array kOurs{Subnet{0xC0A80100, 0xFFFFFF00}};  // 192.168.1.0/24

std::string PageFrom(const std::vector<std::string>& xaddrs,
                     const std::string& sender = "192.168.1.20", Reach reach = Reach::Local) {
    const auto best = BestServiceAddress(xaddrs, {sender, reach, kOurs});
    return best ? PageOf(*best) : "";
}

}  // namespace

TEST(ServiceAddress, SchemeHostAndPortAreRead) {
    const auto address = ReadServiceAddress("http://192.168.1.20:8080/onvif/device_service");
    ASSERT_TRUE(address);
    EXPECT_FALSE(address->secure);
    EXPECT_EQ(address->host, "192.168.1.20");
    EXPECT_EQ(address->port, 8080);
}

TEST(ServiceAddress, PortIsTheSchemesWhereNoneIsNamed) {
    EXPECT_EQ(ReadServiceAddress("http://camera.lan/onvif")->port, 80);
    EXPECT_EQ(ReadServiceAddress("HTTPS://camera.lan")->port, 443);
    EXPECT_TRUE(ReadServiceAddress("HTTPS://camera.lan")->secure);
}

TEST(ServiceAddress, OddOnesAreNone) {
    for (const char* text : {"", "192.168.1.20", "ftp://192.168.1.20/", "http://", "http:///onvif",
                             "http://user@192.168.1.20/", "http://user:word@192.168.1.20/",
                             "http://192.168.1.20:0x50/", "http://192.168.1.20:70000/",
                             "http://a%20b/", "http://[fe80::1%25eth0]/", "http://[x]/",
                             "http://h\xC3\xB6r/", "javascript:alert(1)", "http://a b/"}) {
        EXPECT_FALSE(ReadServiceAddress(text)) << text;
    }
}

TEST(ServiceAddress, PageLeavesTheUsualPortOut) {
    EXPECT_EQ(PageOf({false, "192.168.1.20", 80}), "http://192.168.1.20/");
    EXPECT_EQ(PageOf({true, "192.168.1.20", 443}), "https://192.168.1.20/");
    EXPECT_EQ(PageOf({true, "192.168.1.20", 80}), "https://192.168.1.20:80/");
    EXPECT_EQ(PageOf({false, "[2001:db8::1]", 8080}), "http://[2001:db8::1]:8080/");
}

TEST(BestServiceAddress, OursComesBeforeLinkLocalOnes) {
    EXPECT_EQ(PageFrom({"http://169.254.3.4/onvif", "http://[fe80::1]/onvif",
                        "https://192.168.1.20/onvif"}),
              "https://192.168.1.20/");
}

TEST(BestServiceAddress, OurSubnetComesBeforeOtherOnes) {
    EXPECT_EQ(PageFrom({"http://10.0.0.1/", "http://192.168.1.99/"}, "10.0.0.1", Reach::Foreign),
              "http://192.168.1.99/");
}

TEST(BestServiceAddress, SenderComesBeforeItsNeighbours) {
    EXPECT_EQ(PageFrom({"http://192.168.1.99/", "http://192.168.1.20/"}), "http://192.168.1.20/");
}

TEST(BestServiceAddress, FirstOfEqualOnesCounts) {
    EXPECT_EQ(PageFrom({"https://192.168.1.20/", "http://192.168.1.20/"}), "https://192.168.1.20/");
}

TEST(BestServiceAddress, Ipv4ComesBeforeIpv6) {
    EXPECT_EQ(PageFrom({"http://[2001:db8::1]/", "http://10.1.1.1/"}), "http://10.1.1.1/");
    EXPECT_EQ(PageFrom({"http://[2001:db8::1]/"}), "http://[2001:db8::1]/");
}

TEST(BestServiceAddress, UselessOneGetsTheSendersAddress) {
    EXPECT_EQ(PageFrom({"https://169.254.3.4:8443/onvif"}), "https://192.168.1.20:8443/");
    EXPECT_EQ(PageFrom({"http://0.0.0.0/onvif"}), "http://192.168.1.20/");
    EXPECT_EQ(PageFrom({"http://[::]/onvif"}), "http://192.168.1.20/");
    EXPECT_EQ(PageFrom({"http://127.0.0.1/onvif"}), "http://192.168.1.20/");
}

TEST(BestServiceAddress, BehindARouterTheSenderIsWhatIsReached) {
    EXPECT_EQ(PageFrom({"http://192.168.1.77:81/"}, "10.20.0.5", Reach::Routed),
              "http://10.20.0.5:81/");
    EXPECT_EQ(
        PageFrom({"http://192.168.1.77:81/", "http://10.20.0.5/"}, "10.20.0.5", Reach::Routed),
        "http://10.20.0.5/");
}

TEST(BestServiceAddress, Ipv6SenderKeepsWhatTheDeviceSays) {
    EXPECT_EQ(PageFrom({"http://192.168.1.20/"}, "fe80::1%eth0"), "http://192.168.1.20/");
    EXPECT_EQ(PageFrom({"http://[fe80::1]/"}, "fe80::1%eth0"), "http://[fe80::1]/");
}

TEST(BestServiceAddress, NoneIsNone) {
    EXPECT_EQ(PageFrom({}), "");
    EXPECT_EQ(PageFrom({"nonsense"}), "");
}
