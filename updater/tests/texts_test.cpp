// What the windows show: release notes turned into text, sizes in Portuguese.
#include "byte_count.h"
#include "release_notes.h"

#include <gtest/gtest.h>

#include <string>

namespace {
using namespace lv::updates;

TEST(ReleaseNotes, HtmlBecomesParagraphsAndBullets) {
    struct Case {
        const char *html;
        bool plain;
        const char *text;
    } cases[] = {
        {"<h2>Novidades</h2><ul><li>Correções <b>importantes</b></li><li>Mais   rápido</li></ul><p>Obrigado!</p>",
         false, "Novidades\n\n• Correções importantes\n• Mais rápido\n\nObrigado!"},
        {"<ol><li>um</li><li>dois</li></ol>", false, "1. um\n2. dois"},
        {"Linha&nbsp;um<br>linha &amp; dois<br/><br/>fim", false, "Linha\u00a0um\nlinha & dois\n\nfim"},
        {"<html><head><title>t</title><style>p{}</style></head><body><script>alert(1)</script><p>só "
         "isto</p></body></html>",
         false, "só isto"},
        {"<pre>  a\n    b</pre>", false, "a\n    b"},
        // Plain text keeps its lines, and text flagged as plain keeps its markup as written.
        {"  Primeira linha\nSegunda linha  \n", false, "Primeira linha\nSegunda linha"},
        {"1 < 2 e 3 > 2", false, "1 < 2 e 3 > 2"},
        {"<b>literal</b>", true, "<b>literal</b>"},
        {"<p>sem fim", false, "sem fim"},
        {"", false, ""},
    };
    for (const Case &c : cases) EXPECT_EQ(release_notes_text(c.html, c.plain), c.text) << c.html;
}

// A long list, as a server may send: numbered to its end, each item in one step.
TEST(ReleaseNotes, LongListIsNumberedToItsEnd) {
    std::string long_list = "<ol>";
    for (int i = 0; i < 200000; ++i) long_list += "<li>x";
    std::string text = release_notes_text(long_list);
    EXPECT_EQ(text.substr(text.rfind('\n') + 1), "200000. x");
}

TEST(ByteCounts, PortugueseUnitsAndDecimalComma) {
    struct Case {
        unsigned long long bytes;
        const char *text;
    } cases[] = {
        {0, "0 bytes"},     {1, "1 byte"},         {999, "999 bytes"},      {1000, "1 KB"},
        {512499, "512 KB"}, {12500000, "12,5 MB"}, {200000000, "200 MB"},   {199960000, "200 MB"},
        {1049999, "1 MB"},  {999960000, "1 GB"},   {1250000000, "1,25 GB"}, {2100000000000ull, "2,1 TB"},
    };
    for (const Case &c : cases) EXPECT_EQ(byte_count_text(c.bytes), c.text) << c.bytes;
}

TEST(ByteCounts, DownloadProgressWithAndWithoutATotal) {
    EXPECT_EQ(download_progress_text(12500000, 200000000), "12,5 MB de 200 MB");
    EXPECT_EQ(download_progress_text(12500000, 0), "12,5 MB");
}

}  // namespace
