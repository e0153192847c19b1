// The lines of a run's own files: the interval file, the SEG file and the
// markers file. Internal to the run.
#pragma once

#include <string>

class CProbeTable;
class CTableWriter;

// Appends one interval-file line, "%d\t%d\t%d\t%d\t%d\t%f".
void AppendIntervalLine(std::string& out, int sample, int chromosome, int beg, int end, int probes,
                        double level);
// Appends one SEG line: name, chromosome (as the input names it), first Pos
// and last end, measured probes and the segment's value ("%f": its mean, or
// its level); a segment with no measured probe has no mean: "NA".
void AppendSegLine(std::string& out, const std::string& name, const std::string& chromosome,
                   int start, int end, int measured, double level);
// The markers file: every probe measured in some sample, in table order, by
// ID, chromosome (as the SEG file names it) and position.
void WriteMarkers(const CProbeTable& data, CTableWriter& out);
