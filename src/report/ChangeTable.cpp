// The table of the changes since an earlier scan, in the style of the
// root tables: the same classes and cells, one more column for what a row
// is.
#include <string>
#include <vector>

#include "compare/ChangeText.h"
#include "report/ReportText.h"
#include "report/ReportWriter.h"

namespace vandu {

namespace {

void writeCells(std::string& out, const std::vector<std::string>& cells,
                bool title) {
  out += std::string(" <TR>") + kEol;
  for (std::size_t i = 0; i < cells.size(); ++i)
    writeCell(out, cells[i], !title && i >= 2);
  out += std::string(" </TR>") + kEol;
}

}  // namespace

void ReportWriter::writeChangeTable(
    std::string& out, const std::vector<compare::ChangeLine>& lines) {
  out += std::string("<p>") + kEol;
  out += std::string("<TABLE class=sbfixed border=\"1\">") + kEol;
  std::vector<std::string> columns;
  for (const char* column : compare::kChangeColumns)
    columns.push_back(bold(column));
  writeCells(out, columns, true);
  for (const compare::ChangeLine& line : lines) {
    const std::string name = htmlEscape(line.name);
    // The table's first row names the columns.
    if (line.kind == compare::LineKind::Columns) continue;
    if (line.kind == compare::LineKind::Text) {
      writeCells(out, {line.label, name, "", "", "", ""}, false);
      continue;
    }
    const compare::Change& c = line.change;
    writeCells(out,
               {line.label, name, compare::signedSize(c.bytes),
                compare::signedSize(c.estimate),
                compare::signedCount(c.folders), compare::signedCount(c.files)},
               false);
  }
  out += std::string("</TABLE>") + kEol;
  out += std::string("</p>") + kEol;
}

}  // namespace vandu
