// Version ordering, URL rules and appcast reading, as tables of cases.
#include "appcast.h"
#include "feed_url.h"
#include "version_compare.h"

#include <cstdio>
#include <string>

namespace {
using namespace lv::updates;

int failures = 0;

void fail(const std::string &what) {
    std::printf("%s\n", what.c_str());
    ++failures;
}

constexpr const char *sparkle = R"(xmlns:sparkle="http://www.andymatuschak.org/xml-namespaces/sparkle")";

std::string feed(const std::string &items, const std::string &doctype = "") {
    return "<?xml version=\"1.0\"?>" + doctype + "<rss version=\"2.0\" " + sparkle + "><channel>" + items +
           "</channel></rss>";
}

void check_versions() {
    struct Case {
        const char *a, *b;
        int expected;
    } cases[] = {
        {"1.10", "1.9", 1}, {"1.0", "1.0.0", 0}, {"1.0.1", "1.0", 1}, {"2", "10", -1},
        {"1.01", "1.1", 0}, {"", "0", 0}, {"3.2.10", "3.2.9", 1}, {"10.0", "9.99.99", 1},
        {"99999999999999999999999", "99999999999999999999998", 1},
        // Pre-releases come before their release, in the order publishers use.
        {"2.0a1", "2.0b1", -1}, {"2.0b1", "2.0rc1", -1}, {"2.0rc1", "2.0", -1}, {"2.0", "2.0.1", -1},
        {"2.0b1", "2.0", -1}, {"2.0 beta", "2.0", -1}, {"2.0-beta.2", "2.0b2", 0}, {"2.0 Beta 2", "2.0b2", 0},
        {"2.0alpha", "2.0a", 0}, {"2.0dev", "2.0a1", -1}, {"2.0b2", "2.0b10", -1}, {"2.0b", "2.0b1", -1},
        {"2.0RC1", "2.0rc1", 0}, {"2.0pre1", "2.0rc1", 0}, {"2.0rc1", "1.9", 1}, {"2.0.0rc1", "2.0", -1},
        {"1.0.1", "1.0a", 1}, {"1.1", "1.0b", 1}, {"2.0 preview", "2.0 beta", 1}, {"2.0foo", "2.0dev", -1},
    };
    auto sign = [](int v) { return (v > 0) - (v < 0); };
    for (const Case &c : cases) {
        int got = compare_versions(c.a, c.b), back = compare_versions(c.b, c.a);
        if (sign(got) != c.expected || sign(back) != -c.expected)
            fail(std::string("compare(") + c.a + ", " + c.b + ") = " + std::to_string(got) + ", expected " +
                 std::to_string(c.expected));
    }
}

void check_urls() {
    struct UrlCase {
        const char *url;
        StartError expected;
    } urls[] = {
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
    for (const UrlCase &c : urls)
        if (check_url(c.url) != c.expected)
            fail(std::string("check_url(") + c.url + ") = " + std::to_string(check_url(c.url)) + ", expected " +
                 std::to_string(c.expected));
}

void check_appcast_reading() {
    std::string text = feed(R"(
<item><sparkle:version>2.0</sparkle:version><description>&lt;b&gt; &amp; &#233;</description>
<enclosure url="https://example.org/a.zip" length="10" sparkle:edSignature="c2ln"/></item>
<item><enclosure url="https://example.org/b.zip" sparkle:version="3.0" length="x"/>
<description sparkle:format="plain-text"><![CDATA[a <b> c]]></description></item>
<item><title>no enclosure</title><sparkle:version>9.0</sparkle:version></item>)");
    auto items = parse_appcast(text);
    if (!items || items->size() != 2 || (*items)[0].notes != "<b> & \xc3\xa9" || (*items)[0].length != 10 ||
        (*items)[1].length != -1 || (*items)[0].signature != "c2ln" || (*items)[0].notes_plain_text ||
        !(*items)[1].notes_plain_text || (*items)[1].notes != "a <b> c")
        fail("appcast items not read as expected");
    std::optional<AppcastItem> newest;
    if (!newest_offered_item(text, {"2.0", {}}, newest) || !newest || newest->version != "3.0")
        fail("newest item not 3.0");

    // A feed that declares entities is refused, whether it uses them or not, and an external
    // DTD is never fetched.
    std::string bomb_entity = "<!DOCTYPE rss [<!ENTITY big \"" + std::string(1000, 'x') + "\">]>";
    struct Refused {
        const char *name;
        std::string text;
    } refused[] = {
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
    for (const Refused &c : refused)
        if (parse_appcast(c.text)) fail(std::string("appcast accepted: ") + c.name);
}

void check_appcast_limits() {
    std::string enclosure = R"(<enclosure url="https://example.org/a.zip" length="10"/>)";
    // Notes are cut at the limit, on a character boundary; other fields past theirs drop the item.
    std::string long_notes;
    while (long_notes.size() < appcast_notes_limit + 10) long_notes += "\xc3\xa9";
    auto items = parse_appcast(feed("<item><sparkle:version>2.0</sparkle:version><description>x" + long_notes +
                                    "</description>" + enclosure + "</item>"));
    if (!items || items->size() != 1 || (*items)[0].notes.size() != appcast_notes_limit - 1)
        fail("long notes not cut at a character boundary");
    std::string long_version(appcast_field_limit + 1, '1');
    items = parse_appcast(feed("<item><sparkle:version>" + long_version + "</sparkle:version>" + enclosure +
                               "</item><item><sparkle:version>2.0</sparkle:version>" + enclosure + "</item>"));
    if (!items || items->size() != 1 || (*items)[0].version != "2.0") fail("over-long version kept");
}

void check_channels_and_platforms() {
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
    if (!items || items->size() != 4) return fail("items of other platforms kept or items lost");
    const AppcastItem &both = (*items)[2];
    if (both.url != "https://example.org/1.5-linux.zip" || both.length != 3 || both.signature != "lin")
        fail("the enclosure for this platform not taken: " + both.url);
    if ((*items)[3].url != "https://example.org/1.6-any.zip") fail("the enclosure for any platform not taken");
    struct Case {
        std::set<std::string> allowed;
        const char *running;
        const char *expected;  // nullptr: up to date
    } cases[] = {
        {{}, "1.0", "2.0"}, {{"beta"}, "1.0", "3.0"}, {{"nightly"}, "1.0", "2.0"}, {{}, "2.0", nullptr},
        {{"beta"}, "3.0", nullptr},
    };
    for (const Case &c : cases) {
        std::optional<AppcastItem> newest;
        newest_offered_item(text, {c.running, c.allowed}, newest);
        std::string got = newest ? newest->version : "none", expected = c.expected ? c.expected : "none";
        if (got != expected) fail("running " + std::string(c.running) + ": offered " + got + ", expected " + expected);
    }
}

}  // namespace

int main() {
    check_versions();
    check_urls();
    check_appcast_reading();
    check_appcast_limits();
    check_channels_and_platforms();
    std::printf("%d failures\n", failures);
    return failures ? 1 : 0;
}
