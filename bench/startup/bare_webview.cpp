// A bare Qt web-view window showing an empty page: what the program's start-up is measured
// against. Same engine, same process model, same flags; nothing of the program's own.
#include <QApplication>
#include <QWebEngineView>

#include <unistd.h>

#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  std::string flags;
  if (const char* f = std::getenv("QTWEBENGINE_CHROMIUM_FLAGS")) flags = f;
  if (geteuid() == 0 && flags.find("--no-sandbox") == std::string::npos) flags += " --no-sandbox";
  setenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.c_str(), 1);
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  QWebEngineView view;
  view.resize(1400, 900);
  // An empty page that still paints (a background), so that its first paint is recorded.
  view.setHtml(QStringLiteral("<!doctype html><html><head><title>bare</title></head>"
                              "<body style=\"background:#18181b\"></body></html>"));
  view.show();
  return app.exec();
}
