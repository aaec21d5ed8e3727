/*
 * Holds the helpers the dialog tests share. The program's manifest context is activated once, a
 * tick-based pause lets messages be handled, 24-bit BMP bytes are built in memory and written to
 * disk, and the screen can be captured to PNG. The fixture points the global data folders at a
 * scratch folder and installs a fresh model, command list and music recorder. SetUp must run
 * before any window is built, because the windows read those globals; TearDown frees the model and
 * restores the saved folders.
 */
#include "tests/dialogs/DialogTest.h"

#include "core/GdiplusSession.h"
#include "core/MyFunc.h"
#include "core/Scoped.h"

#include <objbase.h>
#include <gdiplus.h>

namespace dialogtest {

namespace {

// Activates the activation context made from resource 1 of the program beside the tests, then
// initialises the common controls under it.
class ProgramControls {
public:
    ProgramControls()
    {
        const std::wstring program = GbkToWide(BinDir() + "tessaly.exe");
        ACTCTXW context{};
        context.cbSize = sizeof(context);
        context.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
        context.lpSource = program.c_str();
        context.lpResourceName = MAKEINTRESOURCEW(1);
        handle_ = ::CreateActCtxW(&context);
        // When the program or its manifest is missing, CreateActCtxW fails and only the common
        // controls call runs.
        if (handle_ != INVALID_HANDLE_VALUE) ::ActivateActCtx(handle_, &cookie_);
        ui::EnsureCommonControls();
    }

private:
    HANDLE handle_ = INVALID_HANDLE_VALUE;
    ULONG_PTR cookie_ = 0;
};

} // namespace

void UseProgramControls()
{
    // A function-local static is built on the first call only, so every later SetUp reuses the
    // context activated then.
    static ProgramControls once;
}

void Pump(int milliseconds)
{
    // Tick arithmetic is unsigned and wraps, so near rollover the end can be numerically below the
    // current tick.
    const DWORD end = ::GetTickCount() + static_cast<DWORD>(milliseconds);
    // The signed difference stays right across wraparound: with end 5 and the tick at 0xFFFFFFF0
    // the difference is negative, so waiting goes on. WaitUntil's limit is the pause plus one
    // second.
    WaitUntil([end] { return static_cast<long>(::GetTickCount() - end) >= 0; },
              std::chrono::milliseconds(milliseconds + 1000));
}

std::string BmpBytes(int width, int height, COLORREF from, COLORREF to)
{
    // Each BMP row is padded to a multiple of 4 bytes: width 5 gives 15 bytes of pixels, rounded
    // up to a stride of 16.
    const int stride = (width * 3 + 3) & ~3;
    const int imageSize = stride * height;
    // 54 bytes hold the 14-byte file header and the 40-byte info header; zero fill leaves
    // compression and the unused fields at zero.
    std::string bytes(54 + static_cast<size_t>(imageSize), '\0');
    // Writes v little-endian, lowest byte first, at offset at.
    auto put32 = [&bytes](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes[at + static_cast<size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    bytes[0] = 'B';
    bytes[1] = 'M';
    // Offsets: 2 is the file size, 10 the pixel data offset, 14 the info header size, 18 and 22
    // the width and height (positive, so rows are bottom-up), 26 the planes, 28 the bits per pixel
    // and 34 the image size.
    put32(2, static_cast<uint32_t>(bytes.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<uint32_t>(width));
    put32(22, static_cast<uint32_t>(height));
    bytes[26] = 1;
    bytes[28] = 24;
    put32(34, static_cast<uint32_t>(imageSize));
    // span is the largest value k takes. max keeps it at least 1, so a 1x1 picture never divides
    // by zero.
    const int span = std::max(1, width + height - 2);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Rows are stored bottom-up, so height-1-y counts from the top. In a 3x2 picture span
            // is 3, and the bottom-right pixel (x 2, stored y 0) gets k 3, the to colour.
            const int k = x + (height - 1 - y);
            auto mix = [k, span](int a, int b) { return static_cast<char>(a + (b - a) * k / span); };
            const size_t at = 54 + static_cast<size_t>(y * stride + x * 3);
            // Each pixel is stored as blue, green, red.
            bytes[at] = mix(GetBValue(from), GetBValue(to));
            bytes[at + 1] = mix(GetGValue(from), GetGValue(to));
            bytes[at + 2] = mix(GetRValue(from), GetRValue(to));
        }
    }
    return bytes;
}

bool WritePicture(const std::string& path, int width, int height, COLORREF from, COLORREF to)
{
    EnsureFileFolder(path);
    return WriteWholeFile(path, BmpBytes(width, height, from, to));
}

void DialogFixture::SetUp()
{
    UseProgramControls();
    // The globals are saved so TearDown can put them back for the next test.
    savedReceive_ = ReceiveDir;
    savedDownload_ = DownloadDir;
    savedProgram_ = ProgramDir;
    ReceiveDir = temp_.Path() + "Receive\\";
    DownloadDir = temp_.Path() + "Download\\";
    ProgramDir = temp_.Path() + "Program\\";
    EnsureFolder(ReceiveDir);
    // A fresh model and command list for each test; TearDown deletes both.
    MainSetupFiles = new TMainSetupFiles;
    // The picture store comes to the windows with the model.
    MainSetupFiles->DownloadDir = DownloadDir;
    MainInbox = new TMessageList;
    // Each music command is recorded in order and answered with an empty reply.
    MusicCommandHook = [this](const std::string& command) {
        music_.push_back(command);
        return std::string();
    };
}

void DialogFixture::TearDown()
{
    // The hook captures this, so it is cleared before the fixture goes away.
    MusicCommandHook = nullptr;
    delete MainInbox;
    MainInbox = nullptr;
    delete MainSetupFiles;
    MainSetupFiles = nullptr;
    ReceiveDir = savedReceive_;
    DownloadDir = savedDownload_;
    ProgramDir = savedProgram_;
}

std::vector<std::string> DialogFixture::Commands() const
{
    // A copy of the inbox, so assertions do not depend on later changes to it.
    return std::vector<std::string>(MainInbox->begin(), MainInbox->end());
}

} // namespace dialogtest

namespace dialogtest {

void SaveShot(HWND wnd, const std::string& name, bool pump)
{
    wchar_t folder[MAX_PATH] = L"";
    // Does nothing unless the environment variable is set and GDI+ starts.
    if (!::GetEnvironmentVariableW(L"TESSALY_SHOTS", folder, MAX_PATH) || !EnsureGdiplus()) return;
    if (pump) {
        ::RedrawWindow(wnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        // A synchronous repaint of the window and all its children, then a pause so posted work is
        // handled.
        Pump(300);
    } else {
        // Only so that what was drawn reaches the screen; nothing is taken
        // from the queue.
        ::GdiFlush();
        MSG msg;
        ::PeekMessageW(&msg, nullptr, WM_APP + 0x3FF0, WM_APP + 0x3FF0, PM_NOREMOVE);
        ::Sleep(60);
        ::PeekMessageW(&msg, nullptr, WM_APP + 0x3FF0, WM_APP + 0x3FF0, PM_NOREMOVE);
    }
    RECT rc{};
    ::GetWindowRect(wnd, &rc);
    // The window's screen rectangle is copied, so whatever covers the window is captured too.
    const int w = rc.right - rc.left, h = rc.bottom - rc.top;
    WindowDC screen(nullptr);
    ScopedDC dc(::CreateCompatibleDC(screen.Get()));
    ScopedBitmap bitmap(::CreateCompatibleBitmap(screen.Get(), w, h));
    {
        // The guard's scope ends before Gdiplus::Bitmap reads the bitmap, which must not be
        // selected into a DC at that point.
        SelectObjectGuard select(dc.Get(), bitmap.Get());
        ::BitBlt(dc.Get(), 0, 0, w, h, screen.Get(), rc.left, rc.top, SRCCOPY);
    }
    CLSID png{};
    // Without a PNG encoder no file is written.
    if (!FindImageEncoder(L"image/png", png)) return;
    Gdiplus::Bitmap image(bitmap.Get(), nullptr);
    // The file is <name>.png in the folder that the variable names.
    const std::wstring path = std::wstring(folder) + L"\\" + GbkToWide(name) + L".png";
    image.Save(path.c_str(), &png, nullptr);
}

} // namespace dialogtest
