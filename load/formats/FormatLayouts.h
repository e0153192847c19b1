// The header of each format other than the Levelmap table: one function per
// format, each in a file of its own, that recognises the format's columns
// and says how its data lines become rows. Internal to InputFormat.cpp.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "load/formats/InputFormat.h"

namespace format_layouts {

// Each returns true and fills layout when header has the format's columns,
// and false with *missing saying what it lacks otherwise.
bool CnvkitLayout(const SHeaderLines& header, SInputLayout* layout, std::string* missing);
bool GatkLayout(const SHeaderLines& header, SInputLayout* layout, std::string* missing);
bool QdnaseqBinsLayout(const SHeaderLines& header, SInputLayout* layout, std::string* missing);
bool QdnaseqIgvLayout(const SHeaderLines& header, SInputLayout* layout, std::string* missing);
bool AscatLayout(const SHeaderLines& header, SInputLayout* layout, std::string* missing);
bool IlluminaMatrixLayout(const SHeaderLines& header, SInputLayout* layout, std::string* missing);

// The index of the first field equal to name, letter case aside; -1 when
// there is none.
int FindColumn(const std::vector<std::string>& fields, std::string_view name);
// The index of each of names in fields (FindColumn), in order; the names not
// found go to *absent.
std::vector<int> FindColumns(const std::vector<std::string>& fields,
                             const std::vector<std::string>& names,
                             std::vector<std::string>* absent);
// True when a equals b, letter case aside.
bool SameName(std::string_view a, std::string_view b);
// "the column x" or "the columns x, y and z", each name in double quotes.
std::string ColumnList(const std::vector<std::string>& names);

} // namespace format_layouts
