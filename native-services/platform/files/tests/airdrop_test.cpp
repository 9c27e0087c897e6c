// Sharing through a stand-in for the Bluetooth send-to program, put first on PATH: it records
// its arguments and exits with the status this test chooses. The default main context runs
// until the reports arrive.
#include "airdrop.h"
#include "lumivane_image.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace fs = std::filesystem;

// Each test gets a fresh temporary folder with a bin folder holding a shell script named
// bluetooth-sendto, put first on PATH, and two files to share. Their names, one with an accented
// letter and one with a space, check that paths pass through unchanged.
class AirDropTest : public testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/lv-airdrop-XXXXXX";
        work = mkdtemp(pattern);
        fs::create_directory(work / "bin");
        std::ofstream script(work / "bin" / "bluetooth-sendto");
        // The script sleeps for STANDIN_SLEEP seconds, writes each argument on its own line to
        // args.<pid>, then exits with STANDIN_STATUS. One file per run lets runs that overlap be
        // counted.
        script << "#!/bin/sh\n"
                  "sleep \"${STANDIN_SLEEP:-0}\"\n"
                  "printf '%s\\n' \"$@\" > \""
               << (work / "args").string()
               << ".$$\"\n"
                  "exit \"${STANDIN_STATUS:-0}\"\n";
        script.close();
        // owner_all gives the owner read, write and execute, which the script needs to be run
        // through PATH.
        fs::permissions(work / "bin" / "bluetooth-sendto", fs::perms::owner_all);
        old_path = getenv("PATH");
        setenv("PATH", ((work / "bin").string() + ":" + old_path).c_str(), 1);
        file_a = work / "ação.txt";
        file_b = work / "b c.pdf";
        std::ofstream(file_a) << "a";
        std::ofstream(file_b) << "b";
    }
    void TearDown() override {
        // setenv changes the whole test process, so PATH is restored before the script's folder is
        // removed.
        setenv("PATH", old_path.c_str(), 1);
        fs::remove_all(work);
    }
    // Iterates the main context until the set has `count` services or the time is up.
    void run_until(std::size_t count) {
        // The 60-second limit keeps a share that never reports from hanging the test; the
        // assertions after the loop then fail instead.
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // A non-blocking iteration returns whether it dispatched anything; when nothing is pending
        // the loop sleeps 5 ms instead of spinning.
        while (lv::shares_in_flight() != count && std::chrono::steady_clock::now() < end)
            g_main_context_iteration(nullptr, FALSE) ||
                (std::this_thread::sleep_for(std::chrono::milliseconds(5)), true);
    }
    std::vector<std::string> recorded() {
        std::vector<std::string> all;
        for (auto &entry : fs::directory_iterator(work))
            if (entry.path().filename().string().rfind("args.", 0) == 0) {
                std::ifstream in(entry.path());
                std::stringstream text;
                text << in.rdbuf();
                all.push_back(text.str());
            }
        return all;
    }
    std::string json(std::initializer_list<std::string> paths) {
        std::string text = "[";
        // Builds a JSON array of strings without escaping, with a comma before every path after
        // the first.
        for (auto &p : paths) text += (text.size() > 1 ? ",\"" : "\"") + p + "\"";
        return text + "]";
    }
    fs::path work, file_a, file_b;
    std::string old_path;
};

TEST_F(AirDropTest, StartsTheProgramAndForgetsItWhenItReports) {
    for (const char *status : {"0", "3"}) {  // shared, then failed
        setenv("STANDIN_STATUS", status, 1);
        // A return of 1 means the share started; the program's exit status only arrives later
        // through the main context.
        ASSERT_EQ(lv_airdrop(json({file_a.string(), file_b.string()}).c_str(), nullptr, 0), 1);
        EXPECT_EQ(lv::shares_in_flight(), 1u);  // the report comes later, on the main context
        run_until(0);
        EXPECT_EQ(lv::shares_in_flight(), 0u);
    }
    auto runs = recorded();
    ASSERT_EQ(runs.size(), 2u);
    // Each run received the paths in order as separate arguments, whatever the exit status.
    for (auto &run : runs) EXPECT_EQ(run, file_a.string() + "\n" + file_b.string() + "\n");
}

TEST_F(AirDropTest, TwoSharesEachLeaveOnTheirOwnReport) {
    setenv("STANDIN_STATUS", "0", 1);
    // The first share sleeps 2 seconds, so the second finishes first and the count drops to one
    // while the first still runs.
    setenv("STANDIN_SLEEP", "2", 1);
    ASSERT_EQ(lv_airdrop(json({file_a.string()}).c_str(), nullptr, 0), 1);
    setenv("STANDIN_SLEEP", "0", 1);
    ASSERT_EQ(lv_airdrop(json({file_b.string()}).c_str(), nullptr, 0), 1);
    EXPECT_EQ(lv::shares_in_flight(), 2u);
    run_until(1);
    EXPECT_EQ(lv::shares_in_flight(), 1u);
    EXPECT_EQ(recorded().size(), 1u);  // the quick one reported, the slow one still runs
    run_until(0);
    EXPECT_EQ(recorded().size(), 2u);
    unsetenv("STANDIN_SLEEP");
}

TEST_F(AirDropTest, RefusesWhatItCannotSend) {
    char message[8] = "keep";
    // Each text is refused: invalid JSON, an empty list, a missing file, a folder, and a list in
    // which one of two files is missing.
    for (const std::string &text : {std::string("not json"), std::string("[]"), json({(work / "none").string()}),
                                    json({work.string()}), json({file_a.string(), (work / "none").string()})}) {
        EXPECT_EQ(lv_airdrop(text.c_str(), message, sizeof message), 0) << text;
    }
    // A name cut at an escaped NUL would be another, existing file.
    std::ofstream(work / "secret") << "s";
    const std::string with_nul = "[\"" + (work / "secret").string() + "\\u0000.pdf\"]";
    EXPECT_EQ(lv_airdrop(with_nul.c_str(), message, sizeof message), 0);
    // The NUL path placed second in a list must refuse the whole list, the existing first file
    // included.
    EXPECT_EQ(lv_airdrop(("[\"" + file_a.string() + "\"," + with_nul.substr(1)).c_str(), message, sizeof message), 0);
    // Every refusal above left the message buffer as it was.
    EXPECT_STREQ(message, "keep");
    // With no program to be found on PATH, the start fails, and nothing is recorded or left in
    // flight.
    setenv("PATH", "/nonexistent", 1);
    EXPECT_EQ(lv_airdrop(json({file_a.string()}).c_str(), message, sizeof message), 0);
    EXPECT_TRUE(recorded().empty());
    EXPECT_EQ(lv::shares_in_flight(), 0u);
}

TEST_F(AirDropTest, RefusesOffTheMainThread) {
    int32_t result = 9;
    // A call from another thread returns -1, unlike the 0 of a refused share.
    std::thread([&] { result = lv_airdrop(json({file_a.string()}).c_str(), nullptr, 0); }).join();
    EXPECT_EQ(result, -1);
    EXPECT_EQ(lv::shares_in_flight(), 0u);
    // The pause gives any started program time to write its args file before the check that none
    // did.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(recorded().empty());
}
