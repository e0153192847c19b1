// A table that a test loads, with the load's options and report beside it:
// set options, call Load, read the table and report. Each Load goes through
// LoadProbeTable and leaves the table as it loaded, or empty when the load
// failed.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "data/ProbeTable.h"
#include "load/LoadProbeTable.h"

class CLoadedTable : public CProbeTable {
public:
    SLoadOptions options;
    SLoadReport report;

    bool Load(const std::string& path) { return Load(std::vector<std::string>{path}); }
    bool Load(const std::vector<std::string>& paths) {
        std::optional<CProbeTable> loaded = LoadProbeTable(paths, options, &report);
        static_cast<CProbeTable&>(*this) = loaded ? std::move(*loaded) : CProbeTable();
        return loaded.has_value();
    }
};
