/*
 * Checks how the account pane settles on expanded or compact. The preferred mode is kept in
 * UserDefaults, while the effective mode also depends on the available width: a narrow width
 * forces an expanded pane compact, and only a clearly larger one releases it, so small changes in
 * between do not make it flicker. updateAvailableWidth and setPreferredMode both feed that
 * decision, and signals report what changed.
 */
#include "ui/mainwindow/account_pane_layout_state.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTemporaryDir>
#include <cmath>

#include "ui/support/qt_widgets_test_app.h"
#include "ui/support/user_defaults.h"

namespace tolvanic {
namespace {

using Mode = AccountPaneMode;

struct LayoutFixture : ::testing::Test {
  LayoutFixture() { qtWidgetsTestApp(); }
  // Must stay above defaults: members are built in this order, and the path of the ini file comes
  // from the folder.
  QTemporaryDir folder;
  UserDefaults defaults{folder.filePath("defaults.ini")};
};

TEST_F(LayoutFixture, WidthSequencesFollowTheHysteresis) {
  struct Case {
    const char* name;
    Mode preferred;
    std::vector<double> widths;
    std::vector<Mode> effective;
  };
  // The pane is forced compact at 1322 but not at 1323, and released at 1347 but not at 1346. In
  // between, the earlier state holds: 1330 is compact after 1322, while 1340 is expanded after
  // 1323.
  const Case cases[] = {
      {"forced then released",
       Mode::expanded,
       {1400, 1322, 1330, 1346, 1347},
       {Mode::expanded, Mode::compact, Mode::compact, Mode::compact, Mode::expanded}},
      {"inside the band while not forced", Mode::expanded, {1323, 1340}, {Mode::expanded, Mode::expanded}},
      {"negative counts as 0", Mode::expanded, {-5}, {Mode::compact}},
      {"not a number counts as 0", Mode::expanded, {std::nan("")}, {Mode::compact}},
      {"compact preferred", Mode::compact, {2000, 100, 1330}, {Mode::compact, Mode::compact, Mode::compact}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new state for each case, because the result depends on the widths seen before.
    AccountPaneLayoutState state(defaults, c.preferred);
    for (std::size_t i = 0; i < c.widths.size(); ++i) {
      state.updateAvailableWidth(c.widths[i]);
      EXPECT_EQ(state.effectivePaneMode(), c.effective[i]) << "width " << c.widths[i];
      EXPECT_EQ(state.paneWidth(), c.effective[i] == Mode::expanded ? 236 : 76);
      // A pane that is compact by choice is never marked as forced, even at a width of 100.
      if (c.preferred == Mode::compact) {
        EXPECT_FALSE(state.forcedCompact());
      }
    }
  }
  AccountPaneLayoutState state(defaults, Mode::expanded);
  state.updateAvailableWidth(-5);
  EXPECT_EQ(state.lastAvailableWidth(), 0.0);
}

TEST_F(LayoutFixture, StoredPreferenceReadsExpandedUnlessExactlyCompact) {
  struct Case {
    std::optional<std::string> stored;
    Mode expected;
  };
  const Case cases[] = {{std::nullopt, Mode::expanded},
                        {"compact", Mode::compact},
                        {"Compact", Mode::expanded},
                        {"expanded", Mode::expanded},
                        {"sideways", Mode::expanded}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored.value_or("(absent)"));
    // Each case has its own folder, so the absent case can't find a value left by another.
    QTemporaryDir own;
    UserDefaults fresh(own.filePath("defaults.ini"));
    if (c.stored) fresh.setString(AccountPaneLayoutState::storageKey, *c.stored);
    AccountPaneLayoutState state(fresh);
    EXPECT_EQ(state.preferredPaneMode(), c.expected);
    EXPECT_EQ(state.effectivePaneMode(), c.expected);
    EXPECT_FALSE(state.forcedCompact());
    // Until a width is reported there is none, not 0, which would have forced the pane compact.
    EXPECT_FALSE(state.lastAvailableWidth().has_value());
  }
}

TEST_F(LayoutFixture, AnInitialModeReplacesTheStoredOne) {
  defaults.setString(AccountPaneLayoutState::storageKey, "compact");
  AccountPaneLayoutState state(defaults, Mode::expanded);
  EXPECT_EQ(state.preferredPaneMode(), Mode::expanded);
  // The initial mode is also written to the defaults, so it outlives this object.
  EXPECT_EQ(defaults.string(AccountPaneLayoutState::storageKey), "expanded");
}

TEST_F(LayoutFixture, FlippingTwiceInsideTheBandReleasesTheForce) {
  AccountPaneLayoutState state(defaults, Mode::expanded);
  state.updateAvailableWidth(1300);
  state.updateAvailableWidth(1330);
  ASSERT_TRUE(state.forcedCompact());
  EXPECT_TRUE(state.isAutoCollapsed());
  EXPECT_EQ(state.paneWidth(), 76);
  // Choosing compact drops the force, so returning to expanded at 1330 starts unforced inside the
  // band and stays expanded.
  state.setPreferredMode(Mode::compact);
  EXPECT_FALSE(state.forcedCompact());
  EXPECT_FALSE(state.isAutoCollapsed());
  EXPECT_EQ(state.effectivePaneMode(), Mode::compact);
  state.setPreferredMode(Mode::expanded);
  EXPECT_EQ(state.effectivePaneMode(), Mode::expanded);

  // Below the lower threshold the force returns at once.
  state.updateAvailableWidth(1322);
  state.setPreferredMode(Mode::compact);
  state.setPreferredMode(Mode::expanded);
  EXPECT_TRUE(state.forcedCompact());
  EXPECT_EQ(state.effectivePaneMode(), Mode::compact);
}

TEST_F(LayoutFixture, SignalsOnlyOnChangeAndTheWorkspaceSeesBothModes) {
  AccountPaneLayoutState state(defaults, Mode::expanded);
  QSignalSpy effective(&state, &AccountPaneLayoutState::effectiveModeChanged);
  QSignalSpy forced(&state, &AccountPaneLayoutState::forcedCompactChanged);
  QSignalSpy width(&state, &AccountPaneLayoutState::lastAvailableWidthChanged);
  state.updateAvailableWidth(1400);
  state.updateAvailableWidth(1400);
  EXPECT_EQ(width.count(), 1);
  EXPECT_EQ(effective.count(), 0);
  // Both widths are below the threshold, so the second one changes neither the mode nor the force.
  state.updateAvailableWidth(1000);
  state.updateAvailableWidth(900);
  EXPECT_EQ(effective.count(), 1);
  EXPECT_EQ(forced.count(), 1);
  const MailWorkspaceAccountPaneLayoutProviding& provider = state;
  EXPECT_EQ(provider.preferredMode(), MailWorkspaceAccountPaneMode::expanded);
  EXPECT_EQ(provider.effectiveMode(), MailWorkspaceAccountPaneMode::compact);
  EXPECT_EQ(accountPaneModeFromRawValue("compact"), Mode::compact);
  // Unlike the stored preference, which reads unknown text as expanded, this parser reports it as
  // no mode.
  EXPECT_EQ(accountPaneModeFromRawValue("Expanded"), std::nullopt);
}

}  // namespace
}  // namespace tolvanic
