// Reports written as PDF files.
#include <CLI/CLI.hpp>
#include <QGuiApplication>
#include <memory>
#include <ostream>

#include "access/users.h"
#include "app/cli/cli.h"
#include "report/report_renderer.h"

namespace duvo::cli {
namespace {

struct ReportOptions {
  std::string name;
  std::string pdf;
};

// Reports are drawn with Qt's painting engine; the CLI needs no display for it.
int WithGui(Context& ctx, const std::function<int()>& work) {
  // Offscreen is chosen only when no platform is set, and only before the application below
  // exists.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // An application that already exists is reused rather than built twice.
  if (QGuiApplication::instance() != nullptr) return work();
  // Qt is given at most the program name; gui_argc lives as long as gui, which holds it by
  // reference.
  int gui_argc = ctx.argc > 0 ? 1 : 0;
  QGuiApplication gui(gui_argc, ctx.argv);
  return work();
}

// Logs in, builds the named report, writes it as PDF and prints the file path and the row count as
// JSON; "users" is the only name accepted.
int RunReport(Context& ctx, const ReportOptions& options) {
  std::optional<CliLogin> login = ctx.LogIn();
  if (!login) return 1;
  Session& session = ctx.session;
  report::ReportDocument doc;
  if (options.name == "users") {
    // The users report needs the S1B right and reads both the shared and the work connection.
    if (!Require(session, *login, "S1B", ctx.err)) return 1;
    doc = UserListReport(*session.connectionPublic, *session.connectionWork,
                         session.state.CompanyName, session.state.TodayROC);
  } else {
    // An unknown report name is refused only after a successful login.
    ctx.err << "沒有這個報表：" << options.name << "\n";
    return 1;
  }
  QString error;
  if (!report::WritePdf(doc, QString::fromStdString(options.pdf), &error)) {
    ctx.err << error.toStdString() << "\n";
    return 1;
  }
  nlohmann::ordered_json out;
  out["file"] = options.pdf;
  // Counts the document's rows, not its pages.
  out["rows"] = doc.rows.size();
  PrintJson(ctx.out, out);
  return 0;
}

}  // namespace

void RegisterReportCommands(CLI::App& app, Context& ctx) {
  // Shared so the parsed name and path reach the deferred action after this function returns.
  auto options = std::make_shared<ReportOptions>();
  CLI::App* report = app.add_subcommand("report", "把報表寫成 PDF 檔");
  report->add_option("name", options->name, "報表：users（使用者資料清冊）")->required();
  report->add_option("--pdf", options->pdf, "PDF 檔路徑")->required();
  report->callback([&ctx, options] {
    ctx.action = [&ctx, options] {
      return WithGui(ctx, [&ctx, options] { return RunReport(ctx, *options); });
    };
  });
}

}  // namespace duvo::cli
