// Version ordering, URL rules and appcast reading, as tables of cases.
#include "appcast.h"
#include "feed_url.h"
#include "version_compare.h"

#include <gtest/gtest.h>

#include <string>

namespace {
using namespace lv::updates;

// The namespace declaration that binds the sparkle: prefix used by the items' elements and
// attributes.
constexpr const char *sparkle = R"(xmlns:sparkle="http://www.andymatuschak.org/xml-namespaces/sparkle")";

// The items are wrapped in an RSS 2.0 channel. A doctype, when given, goes between the XML
// declaration and the root element, where the entity tests need it.
std::string feed(const std::string &items, const std::string &doctype = "") {
    return "<?xml version=\"1.0\"?>" + doctype + "<rss version=\"2.0\" " + sparkle + "><channel>" + items +
           "</channel></rss>";
}

// compare_versions promises only a sign, so results are folded to -1, 0 or 1 before comparing with
// the table.
int sign(int value) { return (value > 0) - (value < 0); }

TEST(Versions, CompareNumberByNumberWithPreReleasesFirst) {
    struct Case {
        const char *a, *b;
        // Two cases are worth tracing: "" equals "0", so a missing number counts as zero, and the
        // 23-digit pair checks that numbers beyond 64 bits still compare by value.
        int expected;
    } cases[] = {
        {"1.10", "1.9", 1},
        {"1.0", "1.0.0", 0},
        {"1.0.1", "1.0", 1},
        {"2", "10", -1},
        {"1.01", "1.1", 0},
        {"", "0", 0},
        {"3.2.10", "3.2.9", 1},
        {"10.0", "9.99.99", 1},
        {"99999999999999999999999", "99999999999999999999998", 1},
        // Pre-releases come before their release, in the order publishers use.
        {"2.0a1", "2.0b1", -1},
        {"2.0b1", "2.0rc1", -1},
        {"2.0rc1", "2.0", -1},
        {"2.0", "2.0.1", -1},
        {"2.0b1", "2.0", -1},
        {"2.0 beta", "2.0", -1},
        {"2.0-beta.2", "2.0b2", 0},
        {"2.0 Beta 2", "2.0b2", 0},
        {"2.0alpha", "2.0a", 0},
        {"2.0dev", "2.0a1", -1},
        {"2.0b2", "2.0b10", -1},
        {"2.0b", "2.0b1", -1},
        {"2.0RC1", "2.0rc1", 0},
        {"2.0pre1", "2.0rc1", 0},
        {"2.0rc1", "1.9", 1},
        {"2.0.0rc1", "2.0", -1},
        {"1.0.1", "1.0a", 1},
        {"1.1", "1.0b", 1},
        {"2.0 preview", "2.0 beta", 1},
        {"2.0foo", "2.0dev", -1},
    };
    // Each pair is checked in both orders, and the swapped result must be the negation, so every
    // row also tests that the ordering is antisymmetric.
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        EXPECT_EQ(sign(compare_versions(c.a, c.b)), c.expected);
        EXPECT_EQ(sign(compare_versions(c.b, c.a)), -c.expected);
    }
}

// https is accepted for any host. Plain http is accepted only for loopback: any 127.x.y.z address,
// localhost in any letter case, and ::1 in either spelling.
TEST(FeedUrls, HttpsOrPlainHttpToThisMachineOnly) {
    struct Case {
        const char *url;
        // start_error_none on acceptance; otherwise the insecure error for a parseable URL that is
        // refused, and the invalid error for text that is not a URL.
        StartError expected;
    } cases[] = {
        {"https://example.org/appcast.xml", start_error_none},
        {"http://127.0.0.1:8000/appcast.xml", start_error_none},
        {"http://127.255.0.9/appcast.xml", start_error_none},
        {"http://localhost/appcast.xml", start_error_none},
        {"http://LocalHost:80/appcast.xml", start_error_none},
        {"http://[::1]:8000/appcast.xml", start_error_none},
        {"http://[0:0:0:0:0:0:0:1]/appcast.xml", start_error_none},
        // Names that only look like this machine.
        {"http://127.0.0.1.example.com/appcast.xml", start_error_feed_url_insecure},
        {"http://127.evil.test/appcast.xml", start_error_feed_url_insecure},
        {"http://localhost.example.com/appcast.xml", start_error_feed_url_insecure},
        {"http://mylocalhost/appcast.xml", start_error_feed_url_insecure},
        {"http://128.0.0.1/appcast.xml", start_error_feed_url_insecure},
        {"http://[::2]/appcast.xml", start_error_feed_url_insecure},
        {"http://[::ffff:10.0.0.1]/appcast.xml", start_error_feed_url_insecure},
        {"http://example.org/appcast.xml", start_error_feed_url_insecure},
        {"ftp://127.0.0.1/appcast.xml", start_error_feed_url_insecure},
        {"not a url", start_error_feed_url_invalid},
        {"", start_error_feed_url_invalid},
    };
    // The lookalike rows ensure the host is matched whole rather than by prefix or suffix. They
    // also show that an IPv4-mapped IPv6 address of a non-loopback host is refused.
    for (const Case &c : cases) EXPECT_EQ(check_url(c.url), c.expected) << c.url;
}

// Three items go in and two come out: the third has no enclosure and is dropped even though its
// version is the highest.
TEST(Appcast, ReadsItemsAndTheirNotes) {
    std::string text = feed(R"(
<item><sparkle:version>2.0</sparkle:version><description>&lt;b&gt; &amp; &#233;</description>
<enclosure url="https://example.org/a.zip" length="10" sparkle:edSignature="c2ln"/></item>
<item><enclosure url="https://example.org/b.zip" sparkle:version="3.0" length="x"/>
<description sparkle:format="plain-text"><![CDATA[a <b> c]]></description></item>
<item><title>no enclosure</title><sparkle:version>9.0</sparkle:version></item>)");
    auto items = parse_appcast(text);
    ASSERT_TRUE(items);
    ASSERT_EQ(items->size(), 2u);
    // Entities in the description are decoded once. &lt;b&gt; becomes literal markup, and the
    // character reference becomes its two-byte UTF-8 form.
    EXPECT_EQ((*items)[0].notes, "<b> & \xc3\xa9");
    EXPECT_EQ((*items)[0].length, 10);
    EXPECT_EQ((*items)[0].signature, "c2ln");
    EXPECT_FALSE((*items)[0].notes_plain_text);
    // A length that is not a number, here "x", is read as -1 without dropping the item.
    EXPECT_EQ((*items)[1].length, -1);
    // sparkle:format="plain-text" sets the flag, and the CDATA content is kept as written.
    EXPECT_TRUE((*items)[1].notes_plain_text);
    EXPECT_EQ((*items)[1].notes, "a <b> c");

    std::optional<AppcastItem> newest;
    // The running state is a version plus a set of allowed channels. With "2.0" running and no
    // channels, item 3.0, whose version comes from the enclosure attribute, is newer than 2.0 and
    // is offered.
    ASSERT_TRUE(newest_offered_item(text, {"2.0", {}}, newest));
    ASSERT_TRUE(newest);
    EXPECT_EQ(newest->version, "3.0");
}

// A feed that declares entities is refused, whether it uses them or not, and an external DTD is
// never fetched.
TEST(Appcast, RefusesEntitiesAndWhatIsNotAChannel) {
    // The entity's value is 1000 characters. The feed must be refused for declaring it, whether
    // the value is ever expanded or not.
    std::string bomb_entity = "<!DOCTYPE rss [<!ENTITY big \"" + std::string(1000, 'x') + "\">]>";
    struct Case {
        const char *name;
        std::string text;
    } cases[] = {
        {"internal entity used", feed("<item><description>&big;&big;&big;</description></item>", bomb_entity)},
        {"internal entity unused", feed("", bomb_entity)},
        {"external entity", feed("<item><description>&secret;</description></item>",
                                 "<!DOCTYPE rss [<!ENTITY secret SYSTEM \"file:///etc/passwd\">]>")},
        {"entity of an external DTD", feed("<item><description>&secret;</description></item>",
                                           "<!DOCTYPE rss SYSTEM \"http://127.0.0.1:9/none.dtd\">")},
        {"unclosed", "<rss><channel>"},
        {"not rss", "<feed/>"},
        {"rss in a namespace", "<rss xmlns=\"urn:x\"><channel/></rss>"},
        {"no channel", "<rss/>"},
    };
    // Each case must make parse_appcast return an empty result, not a channel with no items.
    for (const Case &c : cases) EXPECT_FALSE(parse_appcast(c.text)) << c.name;
}

// Notes are cut at the limit, on a character boundary; other fields past theirs drop the item.
TEST(Appcast, KeepsFieldsWithinTheirLimits) {
    std::string enclosure = R"(<enclosure url="https://example.org/a.zip" length="10"/>)";
    std::string long_notes;
    while (long_notes.size() < appcast_notes_limit + 10) long_notes += "\xc3\xa9";
    // The leading "x" puts every character end at an odd byte offset. If the limit is even, it
    // falls inside a two-byte character, and the cut steps back to limit - 1 bytes.
    auto items = parse_appcast(feed("<item><sparkle:version>2.0</sparkle:version><description>x" + long_notes +
                                    "</description>" + enclosure + "</item>"));
    ASSERT_TRUE(items);
    ASSERT_EQ(items->size(), 1u);
    EXPECT_EQ((*items)[0].notes.size(), appcast_notes_limit - 1);

    // A version one byte over the field limit drops only its own item. The valid 2.0 item after it
    // is still kept.
    std::string long_version(appcast_field_limit + 1, '1');
    items = parse_appcast(feed("<item><sparkle:version>" + long_version + "</sparkle:version>" + enclosure +
                               "</item><item><sparkle:version>2.0</sparkle:version>" + enclosure + "</item>"));
    ASSERT_TRUE(items);
    ASSERT_EQ(items->size(), 1u);
    EXPECT_EQ((*items)[0].version, "2.0");
}

// Five items go in. The 4.0 item has only a macOS enclosure, so it is dropped. In 1.5 the Linux
// enclosure ("Linux", matched case aside) wins over the generic one, and in 1.6 the generic one
// wins over macOS.
TEST(Appcast, OffersAllowedChannelsAndThisPlatformsEnclosure) {
    std::string text = feed(R"(
<item><sparkle:version>2.0</sparkle:version><enclosure url="https://example.org/2.zip" length="1"/></item>
<item><sparkle:version>3.0</sparkle:version><sparkle:channel>beta</sparkle:channel>
  <enclosure url="https://example.org/3.zip" length="1"/></item>
<item><sparkle:version>4.0</sparkle:version>
  <enclosure url="https://example.org/4-mac.zip" length="1" sparkle:os="macos"/></item>
<item><sparkle:version>1.5</sparkle:version>
  <enclosure url="https://example.org/1.5-mac.zip" length="1" sparkle:os="macos" sparkle:edSignature="mac"/>
  <enclosure url="https://example.org/1.5-any.zip" length="2"/>
  <enclosure url="https://example.org/1.5-linux.zip" length="3" sparkle:os="Linux" sparkle:edSignature="lin"/>
  <enclosure url="https://example.org/1.5-windows.zip" length="4" sparkle:os="windows"/></item>
<item><sparkle:version>1.6</sparkle:version>
  <enclosure url="https://example.org/1.6-mac.zip" length="1" sparkle:os="macos"/>
  <enclosure url="https://example.org/1.6-any.zip" length="2"/></item>)");
    auto items = parse_appcast(text);
    ASSERT_TRUE(items);
    ASSERT_EQ(items->size(), 4u) << "items of other platforms kept or items lost";
    const AppcastItem &both = (*items)[2];
    EXPECT_EQ(both.url, "https://example.org/1.5-linux.zip");
    EXPECT_EQ(both.length, 3);
    EXPECT_EQ(both.signature, "lin");
    EXPECT_EQ((*items)[3].url, "https://example.org/1.6-any.zip");

    struct Case {
        std::set<std::string> allowed;
        const char *running;
        // Running 1.0 with no channels, 3.0 is left out for being on the beta channel and 4.0 was
        // already dropped, so 2.0 is offered. Allowing "nightly" changes nothing, because no item
        // is on that channel.
        const char *expected;  // nullptr: up to date
    } cases[] = {
        {{}, "1.0", "2.0"},   {{"beta"}, "1.0", "3.0"},   {{"nightly"}, "1.0", "2.0"},
        {{}, "2.0", nullptr}, {{"beta"}, "3.0", nullptr},
    };
    for (const Case &c : cases) {
        std::string channels;
        for (const std::string &channel : c.allowed) channels += " " + channel;
        SCOPED_TRACE(std::string("running ") + c.running + ", channels:" + channels);
        std::optional<AppcastItem> newest;
        // The return value is not checked here; only the chosen item, or its absence when up to
        // date, is compared.
        newest_offered_item(text, {c.running, c.allowed}, newest);
        EXPECT_EQ(newest ? newest->version : "none", c.expected ? c.expected : "none");
    }
}

}  // namespace
