// What the windows show: release notes turned into text, sizes in Portuguese.
#include "byte_count.h"
#include "release_notes.h"

#include <cstdio>
#include <string>

namespace {

int failures = 0;

void expect(const std::string &got, const std::string &expected, const char *what) {
    if (got == expected) return;
    std::printf("%s:\n  got      [%s]\n  expected [%s]\n", what, got.c_str(), expected.c_str());
    ++failures;
}

}  // namespace

int main() {
    using namespace lv::updates;
    struct Notes {
        const char *html;
        bool plain;
        const char *text;
    } notes[] = {
        {"<h2>Novidades</h2><ul><li>Correções <b>importantes</b></li><li>Mais   rápido</li></ul><p>Obrigado!</p>", false,
         "Novidades\n\n• Correções importantes\n• Mais rápido\n\nObrigado!"},
        {"<ol><li>um</li><li>dois</li></ol>", false, "1. um\n2. dois"},
        {"Linha&nbsp;um<br>linha &amp; dois<br/><br/>fim", false, "Linha\u00a0um\nlinha & dois\n\nfim"},
        {"<html><head><title>t</title><style>p{}</style></head><body><script>alert(1)</script><p>só isto</p></body></html>",
         false, "só isto"},
        {"<pre>  a\n    b</pre>", false, "a\n    b"},
        // Plain text keeps its lines, and text flagged as plain keeps its markup as written.
        {"  Primeira linha\nSegunda linha  \n", false, "Primeira linha\nSegunda linha"},
        {"1 < 2 e 3 > 2", false, "1 < 2 e 3 > 2"},
        {"<b>literal</b>", true, "<b>literal</b>"},
        {"<p>sem fim", false, "sem fim"},
        {"", false, ""},
    };
    for (const Notes &n : notes) expect(release_notes_text(n.html, n.plain), n.text, n.html);
    // A long list, as a server may send: numbered to its end, each item in one step.
    std::string long_list = "<ol>";
    for (int i = 0; i < 200000; ++i) long_list += "<li>x";
    std::string text = release_notes_text(long_list);
    expect(text.substr(text.rfind('\n') + 1), "200000. x", "the last of 200,000 list items");

    struct Size {
        unsigned long long bytes;
        const char *text;
    } sizes[] = {
        {0, "0 bytes"}, {1, "1 byte"}, {999, "999 bytes"}, {1000, "1 KB"}, {512499, "512 KB"},
        {12500000, "12,5 MB"}, {200000000, "200 MB"}, {199960000, "200 MB"}, {1049999, "1 MB"},
        {999960000, "1 GB"}, {1250000000, "1,25 GB"}, {2100000000000ull, "2,1 TB"},
    };
    for (const Size &s : sizes) expect(byte_count_text(s.bytes), s.text, std::to_string(s.bytes).c_str());
    expect(download_progress_text(12500000, 200000000), "12,5 MB de 200 MB", "progress");
    expect(download_progress_text(12500000, 0), "12,5 MB", "progress without a total");

    std::printf("%d failures\n", failures);
    return failures ? 1 : 0;
}
