// Checks of what the plug-in file asks of Windows: the settings window's button and font,
// the forwarding of keys and the wheel, the Cache Reset button, the two message boxes. The
// calls reach recorders put in the plug-in's import table, with the real functions'
// signatures and calling convention, so a wrong argument, a wrong order or a wrong calling
// convention shows here.
#include "ui_checks.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "foreign_calls.h"
#include "hostkit.h"
#include "plugin_file.h"
#include "scenarios.h"

namespace {

using hostkit::win::UiCall;

// Check adds to this count, RunUiChecks sets it to zero and returns it.
int g_failures = 0;

// A failed check is printed and counted but does not stop the run, so code that depends on a
// result must test it and return itself. The message argument is built even when the check passes,
// so it must be valid to evaluate in both cases.
void Check(bool ok, const std::string& what) {
    if (!ok) {
        ++g_failures;
        std::fprintf(stderr, "ui check FAIL: %s\n", what.c_str());
    }
}

std::string Show(const std::vector<UiCall>& calls) {
    std::string s;
    for (const UiCall& c : calls) {
        s += "\n    " + c.function + "(";
        for (size_t i = 0; i < c.args.size(); ++i) {
            char buf[24];
            // The separator is empty for the first argument. The longest text with a 32-bit value
            // is ", 0x" plus 8 digits and the terminator, 13 bytes of the 24.
            std::snprintf(buf, sizeof buf, "%s0x%lx", i ? ", " : "", static_cast<unsigned long>(c.args[i]));
            s += buf;
        }
        s += ")";
    }
    return s.empty() ? " (no calls)" : s;
}

// The vectors must agree in length as well as in values. Where a value cannot be known beforehand,
// such as a string's address, callers put the recorded value into the expected list, so that
// position always matches.
bool Args(const UiCall& c, const std::vector<uintptr_t>& expected) { return c.args == expected; }

// Keeps the recorded order, which lets MessageBoxes tell the first box from the second while
// ignoring the other calls made during a frame.
std::vector<UiCall> Only(const std::vector<UiCall>& calls, const char* function) {
    std::vector<UiCall> out;
    for (const UiCall& c : calls)
        if (c.function == function) out.push_back(c);
    return out;
}

// "ＭＳ Ｐゴシック"
const char kFace[] = "\x82l\x82r \x82o\x83S\x83V\x83" "b\x83N";
// "「システムの設定」の「最大画像サイズ」の「高さ」を "
const char kHeightText[] = "\x81u\x83V\x83X\x83" "e\x83\x80\x82\xCC\x90\xDD\x92\xE8\x81v\x82\xCC\x81u\x8D\xC5\x91\xE5"
                           "\x89\xE6\x91\x9C\x83T\x83" "C\x83Y\x81v\x82\xCC\x81u\x8D\x82\x82\xB3\x81v\x82\xF0 ";
// "「システムの設定」の「最大画像サイズ」の「幅」を "
const char kWidthText[] = "\x81u\x83V\x83X\x83" "e\x83\x80\x82\xCC\x90\xDD\x92\xE8\x81v\x82\xCC\x81u\x8D\xC5\x91\xE5"
                          "\x89\xE6\x91\x9C\x83T\x83" "C\x83Y\x81v\x82\xCC\x81u\x95\x9D\x81v\x82\xF0 ";
// " 以上に設定し、AviUtlを再起動してください"
const char kTextEnd[] = " \x88\xC8\x8F\xE3\x82\xC9\x90\xDD\x92\xE8\x82\xB5\x81" "AAviUtl\x82\xF0\x8D\xC4\x8BN\x93\xAE"
                        "\x82\xB5\x82\xC4\x82\xAD\x82\xBE\x82\xB3\x82\xA2";

// Takes one settings window through its life: build, forwarded input, commands, removal. The
// window handle found in the first step is needed by the later ones, so the function gives up if
// the build did not make the expected calls.
void SettingsWindow() {
    using namespace hostkit::win;
    hostkit::Host host;
    host.UpdateSettings();

    // Drops whatever UpdateSettings caused, so the list holds only the calls made for the next
    // message.
    ClearUiCalls();
    Check(host.WindowMessage(0x467, 0, 0) == 0, "window built: returns 0");
    std::vector<UiCall> calls = UiCalls();
    // The size is tested first; the short-circuit keeps the indexing within the list.
    const bool shape = calls.size() == 3 && calls[0].function == "CreateWindowExA" &&
                       calls[1].function == "CreateFontA" && calls[2].function == "SendMessageA";
    Check(shape, "window built: CreateWindowExA, CreateFontA, SendMessageA in this order; got" + Show(calls));
    if (!shape) return;
    const UiCall& create = calls[0];
    // Copied by value: create refers to an element of calls, and calls is assigned again in the
    // loop below, while the handle is still needed there.
    const uintptr_t window = create.args[8];
    Check(create.texts[0] == "BUTTON" && create.texts[1] == "Cache Reset",
          "button: class BUTTON, text Cache Reset; got " + create.texts[0] + ", " + create.texts[1]);
    // Positions 1 and 2 are the addresses of the class and the text, whose contents were checked
    // above. The parent window is also compared with itself, so only the separate test against 0
    // says anything about it.
    Check(Args(create, {0, create.args[1], create.args[2], 0x50000000, 230, 117, 80, 18, window, 40001,
                        reinterpret_cast<uintptr_t>(PluginModule()), 0}) &&
              window != 0,
          "button: style 0x50000000 at 230,117 size 80x18, identifier 40001, the module's instance; got" +
              Show({create}));
    const UiCall& font = calls[1];
    // Position 13 is the address of the face name; the name itself is compared byte for byte with
    // kFace.
    Check(Args(font, {12, 0, 0, 0, 500, 0, 0, 0, 128, 0, 0, 2, 48, font.args[13]}) && font.texts[0] == kFace,
          "font: height 12, weight 500, Shift_JIS charset, proof quality, modern family, face MS P Gothic; got" +
              Show({font}));
    Check(Args(calls[2], {kButtonWindow, 0x30, kFont, 0}), "the font is set on the button; got" + Show({calls[2]}));

    // Keys and the wheel go to the owner of the settings window, unchanged.
    struct Forward {
        uint32_t message;
        uintptr_t wparam;
        // Signed, like a window procedure's lParam. In a 32-bit build 0xC1480001 becomes negative
        // here, and the cast back to uintptr_t in the comparison restores the same bits.
        intptr_t lparam;
    };
    // The values have high bits set, so a narrowed or altered parameter would show. In the wheel
    // message the upper half of wparam, 0xFF88, is -120 as a signed 16-bit number: one notch
    // backwards.
    for (const Forward& f : {Forward{0x100, 0x41, 0x1E0001}, Forward{0x101, 0x26, static_cast<intptr_t>(0xC1480001u)},
                             Forward{0x20A, 0xFF880000u, 0x00640064}}) {
        ClearUiCalls();
        const int ret = host.WindowMessage(f.message, f.wparam, f.lparam);
        calls = UiCalls();
        // GetWindow has to come first, because it supplies the window that SendMessageA is aimed
        // at.
        const bool ok = ret == 0 && calls.size() == 2 && calls[0].function == "GetWindow" &&
                        Args(calls[0], {window, 4}) && calls[1].function == "SendMessageA" &&
                        Args(calls[1], {kOwnerWindow, f.message, f.wparam, static_cast<uintptr_t>(f.lparam)});
        char what[96];
        std::snprintf(what, sizeof what, "message 0x%x is handed to the owner window unchanged, result 0; got", f.message);
        Check(ok, what + Show(calls) + " result " + std::to_string(ret));
    }

    // Cache Reset: the button loses the focus first; the result is the host's answer.
    for (bool enabled : {true, false}) {
        // Set before the list is cleared, so calls caused by the switch itself are not counted
        // against the button.
        host.SetFilterEnabled(enabled);
        ClearUiCalls();
        const int ret = host.WindowMessage(0x111, 40001, 0);
        calls = UiCalls();
        Check(calls.size() == 1 && calls[0].function == "SendMessageA" && Args(calls[0], {kButtonWindow, 8, 0, 0}),
              "Cache Reset tells the button it lost the focus; got" + Show(calls));
        Check(ret == (enabled ? 1 : 0), std::string("Cache Reset returns the filter's state (") +
                                            (enabled ? "on" : "off") + "); got " + std::to_string(ret));
    }
    host.SetFilterEnabled(true);

    // Other commands and other messages ask nothing of Windows.
    for (uintptr_t id : {uintptr_t{40002}, uintptr_t{0}}) {
        // 40002 is the direct neighbour of the button's 40001, so a test for a range of
        // identifiers instead of the exact one would be noticed.
        ClearUiCalls();
        const int ret = host.WindowMessage(0x111, id, 0);
        Check(ret == 0 && UiCalls().empty(), "a command of another identifier does nothing and returns 0; got" +
                                                 Show(UiCalls()) + " result " + std::to_string(ret));
    }

    ClearUiCalls();
    Check(host.WindowMessage(0x468, 0, 0) == 0, "window gone: returns 0");
    calls = UiCalls();
    // Exactly one call is accepted, and it must name the font that was set on the button when the
    // window was built.
    Check(calls.size() == 1 && calls[0].function == "DeleteObject" && Args(calls[0], {kFont}),
          "window gone: the font is deleted; got" + Show(calls));
}

constexpr int kWidth = 700, kHeight = 470;  // rounded up: 704 x 480

// The clip source handed to SetClip. The fixed seed gives the same pictures in each run, and
// loading never reports failure.
bool LoadFrame(int frame, YCPixel* dst, int pitch) {
    scenarios::FillSourceFrame(77, frame, kWidth, kHeight, dst, pitch);
    return true;
}

// The host's maximum image size is too small for the rounded frame: both messages, the
// height first, owned by the desktop window, OK only, caption "Ondrel6", and a black frame.
void MessageBoxes() {
    using namespace hostkit::win;
    hostkit::HostOptions options;
    // Both limits lie between the clip's size and the rounded size: 700 < 702 < 704 and 470 < 474
    // < 480. The clip itself fits and only the rounding exceeds the limits, in both directions at
    // once, which is what calls for two messages.
    options.maxWidth = 702;
    options.maxHeight = 474;
    hostkit::Host host(options);
    host.UpdateSettings();
    host.SetClip(3, kWidth, kHeight, LoadFrame);
    for (int round = 0; round < 2; ++round) {  // shown again for every frame that fails
        ClearUiCalls();
        const int ret = host.ProcessFrame(1);
        std::vector<UiCall> boxes = Only(UiCalls(), "MessageBoxA");
        Check(ret == 1, "a frame too large for the host returns 1");
        const bool two = boxes.size() == 2;
        Check(two, "two message boxes; got" + Show(UiCalls()));
        // The checks below index both boxes.
        if (!two) return;
        Check(boxes[0].texts[0] == std::string(kHeightText) + "480" + kTextEnd,
              "the first message asks for a height of 480; got '" + boxes[0].texts[0] + "'");
        Check(boxes[1].texts[0] == std::string(kWidthText) + "704" + kTextEnd,
              "the second message asks for a width of 704; got '" + boxes[1].texts[0] + "'");
        for (const UiCall& b : boxes)
            Check(b.texts[1] == "Ondrel6" && b.args[0] == kDesktopWindow && b.args[3] == 0,
                  "message box: caption Ondrel6, owned by the desktop window, OK only; got" + Show({b}) + " '" +
                      b.texts[1] + "'");
        Check(Only(UiCalls(), "MessageBoxW").empty() && Only(UiCalls(), "MessageBoxExA").empty(),
              "no other message-box function");
        // Stays -1 while no lit pixel is found. The scan takes maxWidth as the row length, so it
        // covers 470 rows of 702 pixels, including the two to the right of the picture. Index 1500
        // would be reported as pixel 96,2, since 1500 = 2 * 702 + 96.
        int firstLit = -1;
        for (int i = 0; i < kHeight * options.maxWidth && firstLit < 0; ++i) {
            const YCPixel& p = host.EditImage()[i];
            if (p.y || p.cb || p.cr) firstLit = i;
        }
        Check(firstLit < 0, "the frame is black over the full pitch; pixel " + std::to_string(firstLit % options.maxWidth) +
                                "," + std::to_string(firstLit / options.maxWidth) + " is not");
    }
}

// With a host that is large enough, no message.
void NoMessageBox() {
    using namespace hostkit::win;
    // Default options, unlike MessageBoxes; the clip is the same, so the size limits make the
    // difference.
    hostkit::Host host;
    host.UpdateSettings();
    host.SetClip(3, kWidth, kHeight, LoadFrame);
    ClearUiCalls();
    host.ProcessFrame(1);
    Check(Only(UiCalls(), "MessageBoxA").empty(), "no message box when the frame fits; got" + Show(UiCalls()));
}

}  // namespace

// The order matters: the imports are looked at after a host has used the plug-in, the stack
// counters after the window and frame checks, and unloading comes last. Each check function's host
// is a local object, gone before the file is unloaded.
int RunUiChecks() {
    g_failures = 0;
    SettingsWindow();
    const std::vector<std::string>& after = hostkit::win::PatchedImports();
    // An import missing from this list would leave its calls unrecorded, and a check that expects
    // no calls could then pass for the wrong reason.
    for (const char* f : {"MessageBoxA", "GetDesktopWindow", "CreateWindowExA", "SendMessageA", "GetWindow",
                          "CreateFontA", "DeleteObject"}) {
        bool found = false;
        for (const std::string& p : after) found = found || p == f;
        Check(found, std::string("the plug-in imports ") + f + " (and it was replaced by a recorder)");
    }
    MessageBoxes();
    NoMessageBox();
    // The count must be above zero, otherwise no mismatches would also be the result of no calls
    // having been measured.
    Check(hostkit::win::ForeignCalls() > 0 && hostkit::win::StackPointerMismatches() == 0,
          "every call into the plug-in leaves the stack pointer where it was (__cdecl); " +
              std::to_string(hostkit::win::StackPointerMismatches()) + " of " +
              std::to_string(hostkit::win::ForeignCalls()) + " did not");
    // The host unloads the file when it closes, and may load it again.
    Check(hostkit::win::UnloadPlugin(), "FreeLibrary of the plug-in file succeeds");
    {
        // The inner block destroys this host before the second unload.
        hostkit::Host again;
        again.UpdateSettings();
        again.SetClip(3, kWidth, kHeight, LoadFrame);
        Check(again.ProcessFrame(1) == 1 && hostkit::win::PluginModule() != nullptr,
              "the plug-in file loads and renders again after it was unloaded");
    }
    Check(hostkit::win::UnloadPlugin(), "FreeLibrary of the reloaded plug-in file succeeds");
    std::fprintf(stderr, "ui checks: %s (%d failed)\n", g_failures ? "FAIL" : "ok", g_failures);
    return g_failures;
}
