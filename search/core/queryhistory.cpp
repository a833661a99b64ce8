#include "search/core/queryhistory.h"

#include <cstdlib>

#include "platform/dbf.h"

namespace lex {

std::filesystem::path HistoryPath() {
  const char* tmp = std::getenv("TMPDIR");
  std::filesystem::path dir = tmp && *tmp ? std::filesystem::path(tmp) : std::filesystem::path("/tmp");
  return dir / "vltdlex.scf";
}

const std::vector<std::string>& HistoryFieldSpecs() {
  // RDate, RTime, CB401..CB404, E801..E804, CLB800 and CLB400 are never written; they stay so
  // that the files of every version of the form have the same layout.
  static const std::vector<std::string> specs = {
      "RCode;N;5;0",   "RDate;D;1;0",   "RTime;C;8;0",   "PINDEX;N;2;0",  "E100;C;80;0",   "E101;C;80;0",
      "E102;C;80;0",   "E103;C;80;0",   "E104;C;80;0",   "RB100;N;1;0",   "E200;C;80;0",   "E201;C;80;0",
      "E202;C;80;0",   "E203;C;80;0",   "E204;C;80;0",   "RB200;N;1;0",   "DP300;D;1;0",   "DP301;D;1;0",
      "DP302;D;1;0",   "DP303;D;1;0",   "DP311;D;1;0",   "CB300;N;1;0",   "RB300;N;1;0",   "CB400;C;80;0",
      "CB401;C;80;0",  "CB402;C;80;0",  "CB403;C;80;0",  "CB404;C;80;0",  "RB400;N;1;0",   "CB500;C;80;0",
      "CB501;C;80;0",  "CB502;C;80;0",  "CB503;C;80;0",  "CB504;C;80;0",  "RB500;N;1;0",   "RB600;N;1;0",
      "DP700;D;1;0",   "DP701;D;1;0",   "DP702;D;1;0",   "DP703;D;1;0",   "DP711;D;1;0",   "CB700;N;1;0",
      "RB700;N;1;0",   "E800;C;255;0",  "E801;C;255;0",  "E802;C;255;0",  "E803;C;255;0",  "E804;C;255;0",
      "RB800;N;1;0",   "DP900;D;1;0",   "DP901;D;1;0",   "DP902;D;1;0",   "DP903;D;1;0",   "DP911;D;1;0",
      "CB900;N;1;0",   "RB900;N;1;0",   "E1100;C;6;0",   "E1101;C;6;0",   "E1111;C;6;0",   "RB1100;N;1;0",
      "E110;C;80;0",   "E111;C;80;0",   "E112;C;80;0",   "E113;C;80;0",   "E114;C;80;0",   "RB110;N;1;0",
      "CB110;N;1;0",   "CLB800;N;10;0", "CLB400;N;10;0",
  };
  return specs;
}

void CreateHistoryTable(const std::filesystem::path& path) {
  DbfTable::create(path, HistoryFieldSpecs(), DbfCodepage::Dos866);
}

}  // namespace lex
