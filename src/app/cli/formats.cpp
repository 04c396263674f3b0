// formats show|set: the company-defined file layouts as JSON, so a definition can be kept in
// version control and copied between installations. Setting one makes the designer's checks.
#include <CLI/CLI.hpp>
#include <fstream>
#include <memory>
#include <ostream>

#include "app/cli/cli.h"
#include "exchange/company_format.h"

namespace duvo::cli {
namespace {

constexpr char kMenuItem[] = "SB";

bool KnownType(Context& ctx, const std::string& type) {
  if (exchange::IsKnownTypeName(type)) return true;
  ctx.err << "格式類別不合法：" << type << "（CTDefIn、NRDefIn、NRDefOut、RRDefIn）\n";
  return false;
}

int RunShow(Context& ctx, const std::string& type) {
  std::optional<CliLogin> login = ctx.LogIn();
  if (!login) return 1;
  if (!ctx.session.state.IsAdmin && !Require(ctx.session, *login, kMenuItem, ctx.err)) return 1;
  if (!KnownType(ctx, type)) return 1;
  std::optional<exchange::CompanyFormat> format =
      exchange::LoadFormat(*ctx.session.connectionPublic, type);
  if (!format) {
    ctx.err << exchange::kNoDefinition << "\n";
    return 1;
  }
  PrintJson(ctx.out, exchange::FormatToJson(*format), 2);
  return 0;
}

int RunSet(Context& ctx, const std::string& type, const std::string& file) {
  std::optional<CliLogin> login = ctx.LogIn();
  if (!login) return 1;
  if (!ctx.session.state.IsAdmin && !Require(ctx.session, *login, kMenuItem, ctx.err)) return 1;
  if (!KnownType(ctx, type)) return 1;
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    ctx.err << "檔案不存在：" << file << "\n";
    return 1;
  }
  const nlohmann::json json = nlohmann::json::parse(in, nullptr, /*allow_exceptions=*/false);
  if (json.is_discarded()) {
    ctx.err << "格式定義不是 JSON：" << file << "\n";
    return 1;
  }
  db::Connection& pub = *ctx.session.connectionPublic;
  std::string error;
  std::optional<exchange::CompanyFormat> format = exchange::FormatFromJson(pub, type, json, &error);
  if (!format) {
    ctx.err << error << "\n";
    return 1;
  }
  // The sample's line length of a fixed layout: the lengths must add up. Said by the file, or
  // else read from the sample it names, as the designer reads it when the sample is opened.
  std::size_t line_length = 0;
  if (json.contains("line_length")) {
    if (!json["line_length"].is_number_unsigned()) {
      ctx.err << "line_length 須為不小於 0 的整數\n";
      return 1;
    }
    line_length = json["line_length"].get<std::size_t>();
  } else if (format->file_type == exchange::FileType::kText &&
             format->layout == exchange::TextLayout::kFixed && !format->sample_path.empty()) {
    const exchange::SampleRead sample = exchange::ReadTextSample(*format, format->sample_path);
    if (!sample.refusal) line_length = sample.line_length;
  }
  const exchange::FormatRefusal refusal = exchange::CheckFormat(*format, line_length);
  if (refusal) {
    ctx.err << refusal.message << "\n";
    return 1;
  }
  // The command replaces a definition of another file type without asking; it says so.
  const std::string replaced = exchange::OverwriteQuestion(pub, *format);
  exchange::SaveFormat(pub, *format);
  nlohmann::ordered_json out;
  out["type"] = type;
  out["message"] = exchange::kSaved;
  if (!replaced.empty()) out["replaced"] = replaced;
  PrintJson(ctx.out, out);
  return 0;
}

}  // namespace

void RegisterFormatsCommands(CLI::App& app, Context& ctx) {
  CLI::App* formats = app.add_subcommand("formats", "資料格式定義（自訂檔案格式）");
  formats->require_subcommand(1);

  auto show_type = std::make_shared<std::string>();
  CLI::App* show = formats->add_subcommand("show", "印出一個格式定義 (JSON)");
  show->add_option("type", *show_type, "CTDefIn、NRDefIn、NRDefOut 或 RRDefIn")->required();
  show->callback([&ctx, show_type] {
    ctx.action = [&ctx, show_type] { return RunShow(ctx, *show_type); };
  });

  auto set_type = std::make_shared<std::string>();
  auto set_file = std::make_shared<std::string>();
  CLI::App* set = formats->add_subcommand("set", "由 JSON 檔存入一個格式定義（經格式檢核）");
  set->add_option("type", *set_type, "CTDefIn、NRDefIn、NRDefOut 或 RRDefIn")->required();
  set->add_option("file", *set_file, "格式定義 JSON 檔")->required();
  set->callback([&ctx, set_type, set_file] {
    ctx.action = [&ctx, set_type, set_file] { return RunSet(ctx, *set_type, *set_file); };
  });
}

}  // namespace duvo::cli
