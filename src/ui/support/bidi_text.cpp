#include "ui/support/bidi_text.h"

namespace tolvanic {

namespace {
constexpr char16_t kFirstStrongIsolate = 0x2068;
constexpr char16_t kPopDirectionalIsolate = 0x2069;
}  // namespace

std::string bidiIsolated(std::string_view text) {
  std::string out = "\u2068";
  out += text;
  out += "\u2069";
  return out;
}

QString bidiIsolated(const QString& text) { return QChar(kFirstStrongIsolate) + text + QChar(kPopDirectionalIsolate); }

QString withoutBidiIsolates(QString text) {
  return text.remove(QChar(kFirstStrongIsolate)).remove(QChar(kPopDirectionalIsolate));
}

}  // namespace tolvanic
