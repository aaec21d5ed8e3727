// When the automatic change waits, from the system's answers as the probes
// give them.
#include "shell/ChangePause.h"

#include <gtest/gtest.h>

#include <shellapi.h>

#include <string>

namespace {

// Each test installs its own probes, whose lambdas refer to that test's table; TearDown hands
// SetPauseProbes an empty set so nothing of one test is called in the next.
class ChangePauseTest : public ::testing::Test {
protected:
    void TearDown() override { SetPauseProbes({}); }
};

TEST_F(ChangePauseTest, ReasonsFromTheSystemsAnswers)
{
    constexpr int NoState = -1;   // the call is missing or fails
    constexpr int NoPower = -1;   // GetSystemPowerStatus fails
    // One row per case: what the three probes answer, the setting passed to ChangePause, and the
    // reason expected. The last two rows fix the order of the checks: a maximised window wins over
    // full screen and battery saver, and full screen wins over battery saver.
    struct {
        const char* Name;
        bool Maximised;
        int State;
        int AcLine, SaverFlag;   // ACLineStatus and the battery-saver byte
        bool PauseOnBattery;
        TChangePause Expected;
    } const table[] = {
        {"nothing special", false, QUNS_ACCEPTS_NOTIFICATIONS, 1, 0, true, TChangePause::None},
        {"maximised window", true, QUNS_ACCEPTS_NOTIFICATIONS, 1, 0, true, TChangePause::MaximisedWindow},
        {"busy", false, QUNS_BUSY, 1, 0, true, TChangePause::FullScreen},
        {"Direct3D full screen", false, QUNS_RUNNING_D3D_FULL_SCREEN, 1, 0, true, TChangePause::FullScreen},
        {"presentation mode", false, QUNS_PRESENTATION_MODE, 1, 0, true, TChangePause::FullScreen},
        {"quiet time is no full screen", false, 6, 1, 0, true, TChangePause::None},
        {"no user present", false, QUNS_NOT_PRESENT, 1, 0, true, TChangePause::None},
        {"state unknown", false, NoState, 1, 0, true, TChangePause::None},
        {"battery saver", false, QUNS_ACCEPTS_NOTIFICATIONS, 0, 1, true, TChangePause::BatterySaver},
        {"battery saver, setting off", false, QUNS_ACCEPTS_NOTIFICATIONS, 0, 1, false, TChangePause::None},
        {"battery without saver", false, QUNS_ACCEPTS_NOTIFICATIONS, 0, 0, true, TChangePause::None},
        {"mains with saver", false, QUNS_ACCEPTS_NOTIFICATIONS, 1, 1, true, TChangePause::None},
        {"mains unknown with saver", false, QUNS_ACCEPTS_NOTIFICATIONS, 255, 1, true, TChangePause::None},
        {"power unknown", false, QUNS_ACCEPTS_NOTIFICATIONS, NoPower, 0, true, TChangePause::None},
        {"maximised comes first", true, QUNS_BUSY, 0, 1, true, TChangePause::MaximisedWindow},
        {"full screen before battery", false, QUNS_PRESENTATION_MODE, 0, 1, true, TChangePause::FullScreen},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.Name);
        TPauseProbes probes;
        probes.AnyWindowMaximised = [&row] { return row.Maximised; };
        probes.NotificationState = [&row](int& state) {
            // NoState makes the probe report failure, so ChangePause gets no notification state at
            // all and must treat that as no reason to wait.
            if (row.State == NoState) return false;
            state = row.State;
            return true;
        };
        probes.PowerStatus = [&row](SYSTEM_POWER_STATUS& status) {
            // NoPower makes the power probe fail. Otherwise only ACLineStatus and the saver byte
            // are filled, and the table shows the saver pausing only when the line status is 0 (on
            // battery): 1 and 255 do not pause.
            if (row.AcLine == NoPower) return false;
            status.ACLineStatus = static_cast<BYTE>(row.AcLine);
            status.Reserved1 = static_cast<BYTE>(row.SaverFlag);
            return true;
        };
        SetPauseProbes(std::move(probes));
        // Compared as int so a mismatch prints numbers; the streamed name shows which reason was
        // actually returned.
        EXPECT_EQ(static_cast<int>(row.Expected), static_cast<int>(ChangePause(row.PauseOnBattery)))
            << ChangePauseName(ChangePause(row.PauseOnBattery));
    }
}

// The system's own answers on the test machine (Wine, no battery, nothing
// full-screen): nothing holds the change back, and the calls are made.
TEST_F(ChangePauseTest, TheSystemsAnswersLetTheChangeHappenHere)
{
    EXPECT_EQ(static_cast<int>(TChangePause::None), static_cast<int>(ChangePause(true)));
}

} // namespace
