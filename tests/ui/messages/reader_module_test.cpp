// The reader loads its web engine only when it first shows a document, on a real X server (Xvfb): until then nothing
// of the engine is in the process (this binary links none of it, as the program links none); the first document
// loads the module and the engine, the page renders it, and the links it hands out go through the reader's actions.
#include <gtest/gtest.h>

#include <QTest>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

#include "support/log_capture.h"
#include "ui/messages/reader_engine_start.h"
#include "ui/messages/reader_page.h"
#include "ui/messages/reader_view.h"
#include "ui/support/qt_web_engine_test_app.h"

namespace tolvanic {
namespace {

bool mapped(std::string_view library) {
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);)
    if (line.find(library) != std::string::npos) return true;
  return false;
}

TEST(ReaderModule, TheFirstDocumentLoadsTheEngineAndItsLinksGoThroughTheActions) {
  webEngineApp();
  ASSERT_FALSE(mapped("libQt6WebEngineCore")) << "the engine is linked";

  GuiExecutorContext gui;
  MessageDetailView view(gui.executor());
  view.resize(760, 600);
  MessageDetailActions actions;
  actions.onReply = [](const MessageSummary&) {};  // no onOpenLink: a clicked link is dropped and logged
  view.setActions(actions);
  MessageDetailInputs inputs;
  MessageSummary message;
  message.key = MessageKey(MailboxKey(Uuid(), MailboxNamespaceKind::personal, "INBOX"), 7, 42);
  message.subject = "Plans";
  inputs.message = message;
  inputs.isLoading = true;
  view.setInputs(inputs);
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  EXPECT_EQ(view.readerPage(), nullptr);
  EXPECT_FALSE(mapped("libQt6WebEngineCore"));
  EXPECT_FALSE(mapped(kReaderModuleFile));

  inputs.isLoading = false;
  inputs.messageBody = MessageBody(message.key,
                                   "<a href=\"https://example.com/\" style=\"position:absolute;left:0;top:0;"
                                   "width:300px;height:40px;display:block\">x</a>",
                                   std::nullopt);
  view.setInputs(inputs);
  ASSERT_TRUE(QTest::qWaitFor([&] { return view.readerPage() != nullptr; }, 20000));  // the document is built first
  ReaderPage* page = view.readerPage();
  EXPECT_TRUE(mapped(kReaderModuleFile));
  EXPECT_TRUE(mapped("libQt6WebEngineCore"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return page->hasFinishedLoading(); }, 120000));
  ASSERT_TRUE(page->lastLoadedDocument().has_value());
  EXPECT_NE(page->lastLoadedDocument()->find("https://example.com/"), std::string::npos);
  // Loaded late, the engine still draws in software where the machine has no render node: no OpenGL driver here.
  std::error_code error;
  bool renderNode = false;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", error))
    renderNode = renderNode || entry.path().filename().string().starts_with("renderD");
  if (!renderNode) {
    EXPECT_FALSE(mapped("_dri.so"));
    EXPECT_FALSE(mapped("libLLVM"));
  }
  LogCapture log;
  QWidget* target = page->widget()->focusProxy();
  ASSERT_NE(target, nullptr);
  // Clicked until the page takes the click, however long a busy machine takes to make it ready for input.
  const auto dropped = [&] { return log.contains("app error: mail link dropped: embedded browser callback missing"); };
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        if (!dropped()) QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(50, 20));
        return QTest::qWaitFor(dropped, 500);
      },
      30000));
}

}  // namespace
}  // namespace tolvanic
