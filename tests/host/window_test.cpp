// The settings window: the Cache Reset button with its font, key and wheel forwarding,
// and the answers FilterWindowProc gives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/filter_state.h"
#include "hostkit.h"
#include "platform/win_standins.h"

namespace {

using winstandins::Call;

// Returns copies in the order the calls were made, so a result stays usable after ClearCalls
// empties the log.
std::vector<Call> CallsOf(const std::string& function) {
    std::vector<Call> out;
    for (const Call& c : winstandins::Calls())
        if (c.function == function) out.push_back(c);
    return out;
}

// Puts three different keys in the ring without processing a frame. A test can then tell an
// emptied ring, where each slot is kEmptyKey, from one left alone.
void FillRing() {
    SoleFilterState()->FrameRing[0] = 6;
    SoleFilterState()->FrameRing[1] = 4;
    SoleFilterState()->FrameRing[2] = 5;
}

TEST(SettingsWindow, BuildingTheWindowCreatesTheButtonAndItsFont) {
    hostkit::Host host;
    winstandins::ClearCalls();
    EXPECT_EQ(host.WindowMessage(1127, 0, 0), 0);
    // The order matters because the final message carries the handles of both the button and the
    // font, so both must exist by then.
    std::vector<std::string> order;
    for (const Call& c : winstandins::Calls()) order.push_back(c.function);
    EXPECT_EQ(order, (std::vector<std::string>{"CreateWindowExA", "CreateFontA", "SendMessageA"}));

    const Call button = CallsOf("CreateWindowExA").at(0);
    EXPECT_EQ(button.strings, (std::vector<std::string>{"BUTTON", "Cache Reset"}));
    // ex style, style, x, y, width, height, parent, menu (the identifier), instance, data
    ASSERT_EQ(button.args.size(), 10u);
    EXPECT_EQ(button.args[0], 0);
    // The style is WS_CHILD (0x40000000) plus WS_VISIBLE (0x10000000). As a child, the button is
    // destroyed along with its parent.
    EXPECT_EQ(button.args[1], 0x50000000);
    EXPECT_EQ(button.args[2], 230);
    EXPECT_EQ(button.args[3], 117);
    EXPECT_EQ(button.args[4], 80);
    EXPECT_EQ(button.args[5], 18);
    EXPECT_NE(button.args[6], 0);
    // Windows sends this identifier back in the low word of wparam when the button is pressed; the
    // command tests below rely on it.
    EXPECT_EQ(button.args[7], 40001);
    EXPECT_EQ(button.args[8], reinterpret_cast<intptr_t>(host.Filter()->instance));
    EXPECT_EQ(button.args[9], 0);

    const Call font = CallsOf("CreateFontA").at(0);
    // These are the thirteen numeric arguments of CreateFontA, among them height 12, weight 500
    // and character set 128, which is Shift-JIS and so fits the face name. The name is the
    // fourteenth argument and is recorded under strings.
    const std::vector<intptr_t> fontArgs = {12, 0, 0, 0, 500, 0, 0, 0, 128, 0, 0, 2, 48};
    EXPECT_EQ(font.args, fontArgs);
    EXPECT_EQ(font.strings.at(0), "\x82l\x82r \x82o\x83S\x83V\x83" "b\x83N");  // ＭＳ Ｐゴシック
    EXPECT_EQ(winstandins::ShiftJisToUtf8(font.strings.at(0)),
              "\uff2d\uff33 \uff30\u30b4\u30b7\u30c3\u30af");

    // Message 0x0030 is WM_SETFONT: wparam holds the font, and an lparam of 0 asks for no
    // immediate redraw.
    const Call setFont = CallsOf("SendMessageA").at(0);
    EXPECT_EQ(setFont.args,
              (std::vector<intptr_t>{button.result, 0x0030, font.result, 0}));

    // The window goes away: the font is deleted; the button goes with its parent.
    const intptr_t fontHandle = font.result;
    winstandins::ClearCalls();
    EXPECT_EQ(host.WindowMessage(1128, 0, 0), 0);
    ASSERT_EQ(winstandins::Calls().size(), 1u);
    EXPECT_EQ(winstandins::Calls()[0].function, "DeleteObject");
    EXPECT_EQ(winstandins::Calls()[0].args, (std::vector<intptr_t>{fontHandle}));
}

TEST(SettingsWindow, CacheResetWithTheFilterOnEmptiesTheRing) {
    hostkit::Host host;
    // The window has to be built first, since the reset later sends a message to the button's
    // handle.
    host.WindowMessage(1127, 0, 0);
    const intptr_t button = CallsOf("CreateWindowExA").at(0).result;
    FillRing();
    host.SetFilterEnabled(true);
    // Both logs are emptied so that the calls made while setting up are not counted below.
    winstandins::ClearCalls();
    host.ClearCalls();
    // The high word of wparam (the notification code) does not matter.
    EXPECT_EQ(host.WindowMessage(0x111, 40001 | (0 << 16), 0), 1);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(SoleFilterState()->FrameRing[k], kEmptyKey);
    // The button is told it lost the focus, first.
    const auto sent = CallsOf("SendMessageA");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].args, (std::vector<intptr_t>{button, 0x0008, 0, 0}));
    std::vector<hostkit::ServiceCall::Kind> services;
    for (const auto& c : host.Calls()) services.push_back(c.kind);
    // The first query decides whether the ring is emptied, the refresh follows in either case, and
    // the answer of the second query becomes the return value: 1 here, 0 when the filter is off.
    EXPECT_EQ(services, (std::vector<hostkit::ServiceCall::Kind>{hostkit::ServiceCall::QueryFilterEnabled,
                                                                 hostkit::ServiceCall::RefreshFilterView,
                                                                 hostkit::ServiceCall::QueryFilterEnabled}));
    // The ring is filled again so that the second press has something to empty. Its wparam is
    // 40001 + 65536 = 105537, whose low word is still 40001.
    FillRing();
    EXPECT_EQ(host.WindowMessage(0x111, 40001 | (1u << 16), 0), 1);
    EXPECT_EQ(SoleFilterState()->FrameRing[1], kEmptyKey);
}

TEST(SettingsWindow, CacheResetWithTheFilterOffOnlyAsksForARefresh) {
    hostkit::Host host;
    host.WindowMessage(1127, 0, 0);
    FillRing();
    host.SetFilterEnabled(false);
    host.ClearCalls();
    EXPECT_EQ(host.WindowMessage(0x111, 40001, 0), 0);  // what the second query answers
    EXPECT_EQ(SoleFilterState()->FrameRing[0], 6);
    EXPECT_EQ(SoleFilterState()->FrameRing[1], 4);
    EXPECT_EQ(SoleFilterState()->FrameRing[2], 5);
    int refreshes = 0;
    // Each comparison adds 1 or 0, so only refreshes are counted and the queries around them are
    // ignored.
    for (const auto& c : host.Calls()) refreshes += c.kind == hostkit::ServiceCall::RefreshFilterView;
    EXPECT_EQ(refreshes, 1);
}

TEST(SettingsWindow, KeysAndTheWheelReachTheOwnerWindowUnchanged) {
    hostkit::Host host;
    struct Case {
        uint32_t message;
        uintptr_t wparam;
        intptr_t lparam;
    };
    // The values use the high bits, so a cut or altered parameter would show. In the wheel case
    // the high word 0xFF88 is -120 as a signed 16-bit number, one notch backwards, and the lparam
    // packs y = 500 and x = 400.
    const Case cases[] = {{0x100, 0x41, 0x001E0001}, {0x101, 0x25, static_cast<intptr_t>(0xC14B0001u)},
                          {0x20A, static_cast<uintptr_t>(0xFF880000u), 0x01F40190}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        winstandins::ClearCalls();
        EXPECT_EQ(host.WindowMessage(c.message, c.wparam, c.lparam), 0);
        const auto calls = winstandins::Calls();
        // Exactly two calls are expected for each message, because the log is cleared on every
        // pass; the indexing below depends on that count.
        ASSERT_EQ(calls.size(), 2u);
        EXPECT_EQ(calls[0].function, "GetWindow");
        EXPECT_EQ(calls[0].args.at(1), 4);  // GW_OWNER
        EXPECT_EQ(calls[1].function, "SendMessageA");
        // The target is the window that GetWindow returned, not the settings window itself.
        EXPECT_EQ(calls[1].args, (std::vector<intptr_t>{winstandins::kOwnerWindow, intptr_t(c.message),
                                                        static_cast<intptr_t>(c.wparam), c.lparam}));
    }
}

TEST(SettingsWindow, OtherMessagesAndCommandsDoNothing) {
    hostkit::Host host;
    FillRing();
    // These are near misses. 40001 + 0x10000 - 40001 is 0x10000, which has a low word of 0 and so
    // names no button. 0x0F carries the right identifier in the wrong message, 0x200 is a mouse
    // move, which is not forwarded as the wheel is, and 1126 is one below the message that builds
    // the window.
    const struct {
        uint32_t message;
        uintptr_t wparam;
    } cases[] = {{0x111, 40002}, {0x111, 40001 + 0x10000 - 40001}, {0x111, 0}, {0x0F, 40001}, {0x200, 0}, {1126, 0}};
    for (const auto& c : cases) {
        winstandins::ClearCalls();
        host.ClearCalls();
        EXPECT_EQ(host.WindowMessage(c.message, c.wparam, 0), 0);
        EXPECT_TRUE(winstandins::Calls().empty());
        EXPECT_TRUE(host.Calls().empty());
    }
    // The ring was filled once before the loop, so this key has survived all six messages.
    EXPECT_EQ(SoleFilterState()->FrameRing[0], 6);
}

}  // namespace
