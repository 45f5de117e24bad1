#include "finder/broker/brokersettings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <stdexcept>

#include "tests/unit/support/scratchfolder.h"

using namespace Lanscout;
using testing::HasSubstr;
using testing::Not;

namespace {

std::string Wrong(const std::string& url) {
    try {
        ParseBrokerUrl(url);
    } catch (const std::runtime_error& wrong) {
        return wrong.what();
    }
    return "";
}

TEST(BrokerUrl, PortsAreTheUsualOnesUnlessGiven) {
    const BrokerSettings plain = ParseBrokerUrl("mqtt://broker.example");
    EXPECT_EQ(plain.host, "broker.example");
    EXPECT_EQ(plain.port, 1883);
    EXPECT_FALSE(plain.tls);
    const BrokerSettings tls = ParseBrokerUrl("mqtts://10.0.0.1/");
    EXPECT_EQ(tls.host, "10.0.0.1");
    EXPECT_EQ(tls.port, 8883);
    EXPECT_TRUE(tls.tls);
    EXPECT_EQ(ParseBrokerUrl("mqtt://h:1884").port, 1884);
}

TEST(BrokerUrl, Ipv6AddressStandsInBrackets) {
    const BrokerSettings settings = ParseBrokerUrl("mqtts://[fe80::1%eth0]:18883");
    EXPECT_EQ(settings.host, "fe80::1%eth0");
    EXPECT_EQ(settings.port, 18883);
    EXPECT_EQ(BrokerText(settings), "mqtts://[fe80::1%eth0]:18883");
    EXPECT_EQ(ParseBrokerUrl("mqtt://[::1]").port, 1883);
}

TEST(BrokerUrl, OthersAreRefused) {
    for (const char* url :
         {"", "broker", "http://broker", "mqtt://", "mqtt://:1883", "mqtt://h:", "mqtt://h:0",
          "mqtt://h:65536", "mqtt://h:1x", "mqtt://h:-1", "mqtt://h/path", "mqtt://a b",
          "mqtt://[::1", "mqtt://[::1]x", "mqtt://h;x"}) {
        EXPECT_NE(Wrong(url), "") << url;
    }
}

TEST(BrokerUrl, PasswordIsRefusedAndNotRepeated) {
    EXPECT_THAT(Wrong("mqtt://user:secret@broker"), HasSubstr("--mqtt-credentials"));
    EXPECT_THAT(Wrong("mqtt://user:secret@broker"), Not(HasSubstr("secret")));
}

class Credentials : public testing::Test {
protected:
    std::string Write(const std::string& text, mode_t mode) const {
        const std::string path = m_folder.Path() / "credentials";
        std::ofstream(path) << text;
        EXPECT_EQ(chmod(path.c_str(), mode), 0);
        return path;
    }

    static std::string WrongFile(const std::string& path) {
        BrokerSettings settings;
        try {
            ReadCredentials(path, settings);
        } catch (const std::runtime_error& wrong) {
            EXPECT_EQ(settings, BrokerSettings{});
            return wrong.what();
        }
        return "";
    }

    ScratchFolder m_folder;
};

TEST_F(Credentials, AreTwoLines) {
    BrokerSettings settings;
    ReadCredentials(Write("berlin\r\np w:d\n", 0600), settings);
    EXPECT_EQ(settings.user, "berlin");
    EXPECT_EQ(settings.password, "p w:d");
}

TEST_F(Credentials, FileThatOthersMayReadIsRefused) {
    for (const mode_t mode : {0604, 0602, 0620, 0601}) {
        EXPECT_THAT(WrongFile(Write("u\np\n", mode)), HasSubstr("chmod 600")) << mode;
    }
    EXPECT_EQ(WrongFile(Write("u\np\n", 0640)), "");  // as systemd hands credentials on
}

TEST_F(Credentials, FileWithoutAUserOrTooLongIsRefused) {
    EXPECT_THAT(WrongFile(Write("", 0600)), HasSubstr("no user name"));
    EXPECT_THAT(WrongFile(Write("\npassword\n", 0600)), HasSubstr("no user name"));
    EXPECT_THAT(WrongFile(Write("u\n" + std::string(5000, 'p'), 0600)), HasSubstr("no user name"));
    EXPECT_THAT(WrongFile(m_folder.Path() / "none"), HasSubstr("cannot read"));
}

}  // namespace
