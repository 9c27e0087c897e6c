/*
 * Tests the JSON result-text writer only through the strings it produces. Output is compact with
 * no spaces, keeps raw UTF-8, escapes "/" as "\/", replaces invalid bytes with U+FFFD, separates
 * nested members, and writes numbers without regard to locale. Each test builds a document with
 * chained begin, key, value and end calls, then compares the text it releases.
 */
#include "../src/json_text.h"
#include "common/owned_memory.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace {

// Takes ownership of the buffer result_text returns, so a const writer can be read. A null result
// shows as "<null>" and fails the comparison instead of crashing.
std::string text_of(const lv::JsonText &json) {
    lv::CMemory<char> text(json.result_text());
    return text ? std::string(text.get()) : std::string("<null>");
}

// The same for texts from error_result_text, which are freed with std::free.
std::string owned(char *text) {
    std::unique_ptr<char, decltype(&std::free)> kept(text, &std::free);
    return kept ? std::string(kept.get()) : std::string("<null>");
}

TEST(JsonText, CompactRawUtf8AndEscapedSolidus) {
    lv::JsonText codes;
    codes.begin_object()
        .key("Codigos")
        .begin_array()
        .string("https://exemplo.com/a")
        .string("ação")
        .end_array()
        .end_object();
    EXPECT_EQ(text_of(codes), R"({"Codigos":["https:\/\/exemplo.com\/a","ação"]})");
    lv::JsonText empty;
    empty.begin_object().key("Linhas").begin_array().end_array().end_object();
    EXPECT_EQ(text_of(empty), R"({"Linhas":[]})");
    lv::JsonText error;
    error.begin_object().key("Erro").string("a \"b\"\n").end_object();
    EXPECT_EQ(text_of(error), R"({"Erro":"a \"b\"\n"})");
}

TEST(JsonText, NestedMembersAreSeparated) {
    lv::JsonText lines;
    lines.begin_object().key("Linhas").begin_array();
    // Two elements check that a comma goes between sibling objects in the array, and between
    // members after a nested object closes.
    for (const char *text : {"um", "dois"}) {
        lines.begin_object().key("Texto").string(text).key("Area").begin_object().key("X").number(0.5);
        // number(1) comes out as "1.0", so an integral double keeps its decimal point.
        lines.key("Y").number(1).end_object().end_object();
    }
    lines.end_array().end_object();
    EXPECT_EQ(text_of(lines),
              R"({"Linhas":[{"Texto":"um","Area":{"X":0.5,"Y":1.0}},{"Texto":"dois","Area":{"X":0.5,"Y":1.0}}]})");
}

TEST(JsonText, InvalidUtf8IsRepairedNotRefused) {
    lv::JsonText codes;
    codes.begin_object()
        .key("Codigos")
        .begin_array()
        .string(std::string("a\xff"
                            "b"))
        .end_array()
        .end_object();
    // The lone 0xff is not valid UTF-8. It becomes EF BF BD, the UTF-8 form of U+FFFD, and the
    // string is kept.
    EXPECT_EQ(text_of(codes),
              "{\"Codigos\":[\"a\xef\xbf\xbd"
              "b\"]}");
}

TEST(JsonText, FailureTextWithoutTheJsonWriter) {
    EXPECT_EQ(owned(lv::error_result_text("Não foi possível reconhecer o texto.")),
              R"({"Erro":"Não foi possível reconhecer o texto."})");
}

TEST(JsonText, SinglePrecisionNumbersAreShortAndLocaleFree) {
    // Where the locale is missing, setlocale fails and the test runs under "C". It is reset at the
    // end so later tests see "C".
    std::setlocale(LC_ALL, "pt_BR.UTF-8");  // a decimal comma locale where installed
    const double widened = lv::single_precision(0.96f);
    // The double converts back to exactly 0.96f, yet prints as 0.96 and not as the float's longer
    // decimal expansion.
    EXPECT_EQ(static_cast<float>(widened), 0.96f);
    lv::JsonText json;
    json.begin_object().key("Confianca").number(widened).end_object();
    EXPECT_EQ(text_of(json), R"({"Confianca":0.96})");
    std::setlocale(LC_ALL, "C");
}

}  // namespace
