#include "cli/InputOptions.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "analysis/Parameters.h"

bool ParseInputFormatOption(const std::string& option, const std::string& value,
                            SInputOptions* input, std::string* error) {
    if (ParseInputFormatName(value, &input->format, &input->separator))
        return true;
    std::string names;
    for (const std::string& name : InputFormatNames())
        names += (names.empty() ? "" : ", ") + name;
    *error = option + ": '" + value + "' is none of " + names;
    return false;
}

bool ParseOutputNameOption(const std::string& option, const std::string& value, std::string* name,
                           std::string* error) {
    // The name makes the output files' names and the lock file's
    // ".NAME.levelmap.lock", the longest of them; a name that would take an
    // option's place, or that holds a control character (a newline, a tab),
    // is refused too. One message says all a name must be.
    constexpr size_t kLockNameExtra = std::string_view(".levelmap.lock").size() + 1;
    constexpr size_t kLongestFileName = 255;
    const bool control = std::any_of(value.begin(), value.end(), [](char c) {
        return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
    });
    if (value.empty() || value.find('/') != std::string::npos || value == "." || value == ".." ||
        value.front() == '-' || control || value.size() + kLockNameExtra > kLongestFileName) {
        std::string shown;
        for (char c : value)
            shown += static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? '?' : c;
        *error = option + ": '" + shown +
                 "' is not a file name the outputs can take: a name has 1 to " +
                 std::to_string(kLongestFileName - kLockNameExtra) +
                 " bytes, no '/' and no control characters, is not \".\" or \"..\", and does "
                 "not start with '-'";
        return false;
    }
    *name = value;
    return true;
}

bool ReadInputOption(const SOptionSpec* option, const std::string& arg, const std::string& value,
                     const char* formatOption, SInputOptions* input, bool* read,
                     std::string* error) {
    *read = true;
    if (option == nullptr) {
        input->files.push_back(value);
        return true;
    }
    const std::string_view name = option->name;
    if (name == formatOption)
        return ParseInputFormatOption(arg, value, input, error);
    if (name == "--name")
        return ParseOutputNameOption(arg, value, &input->name, error);
    *read = false;
    return true;
}

bool ReadPositiveWhole(const std::string& name, const std::string& value, int* to,
                       std::string* error) {
    int n = 0;
    const auto r = std::from_chars(value.data(), value.data() + value.size(), n);
    if (r.ec != std::errc() || r.ptr != value.data() + value.size() || n < 1) {
        *error = name + ": '" + value + "' is not a whole number of at least 1";
        return false;
    }
    *to = n;
    return true;
}

bool ReadReadingOption(const std::string& name, const std::string& value,
                       SOutlierSettings* outliers, SInputOptions* input, bool* read,
                       std::string* error) {
    *read = true;
    if (name == "--outliers") {
        if (ParseOutlierMode(value, &outliers->mode))
            return true;
        *error = "--outliers: '" + value + "' is none of smooth, keep, auto";
        return false;
    }
    if (name == "--outlier-neighbours")
        return ReadPositiveWhole(name, value, &outliers->neighbours, error);
    if (name != "--outlier-limit" && name != "--outlier-pull" && name != "--min-depth") {
        *read = false;
        return true;
    }
    float number = 0.0f;
    if (!ParseParameter(value, &number) || !(number >= 0.0f)) {
        *error = name + ": '" + value + "' is not a number of at least 0";
        return false;
    }
    (name == "--outlier-limit"  ? outliers->limit
     : name == "--outlier-pull" ? outliers->pull
                                : input->minDepth) = number;
    return true;
}

SOutputPaths InputOutputPaths(const SInputOptions& input, const std::string& outputDir) {
    const std::string& first = input.files.front();
    // A path whose stem is the name, in the first file's folder.
    std::string path = first;
    if (!input.name.empty()) {
        const size_t slash = first.find_last_of('/');
        path = (slash == std::string::npos ? std::string() : first.substr(0, slash + 1)) +
               input.name + ".name";
    }
    return outputDir.empty() ? DeriveOutputPaths(path) : DeriveOutputPathsIn(path, outputDir);
}

std::string InputFormatsHelp() {
    return "  levelmap     the Levelmap table: id, name, chromosome, position, one\n"
           "               log-ratio column per sample\n"
           "                 pID  Name  Chr  Pos  SAMPLE...\n"
           "  cnvkit       cnvkit bin ratios (.cnr), one sample per file, named after\n"
           "               the file\n"
           "                 chromosome  start  end  gene  depth  log2  weight\n"
           "  gatk         GATK copy ratios (.denoisedCR.tsv, .standardizedCR.tsv),\n"
           "               the sample named by the @RG line's SM:\n"
           "                 @RG ID:... SM:SAMPLE ... CONTIG  START  END  LOG2_COPY_RATIO\n"
           "  qdnaseq      QDNAseq bins, exportBins tab output\n"
           "                 feature  chromosome  start  end  SAMPLE...\n"
           "  qdnaseq-igv  QDNAseq bins, IGV output\n"
           "                 #type=COPY_NUMBER ... chromosome  start  end  feature  SAMPLE...\n"
           "  ascat        ASCAT-style LogR table (first header cell empty)\n"
           "                 (empty)  chrs  pos  SAMPLE...\n"
           "  illumina     Illumina matrix export (Full Data Table); its Log R Ratio\n"
           "               columns are the samples\n"
           "                 Name  Chr  Position  ...  SAMPLE.Log R Ratio  ...\n"
           "  illumina-report\n"
           "               Illumina GenomeStudio Final Report: [Header] lines, then\n"
           "               [Data] with one row per probe and sample, sample by sample\n"
           "                 SNP Name  Sample ID  Chr  Position  ...  Log R Ratio  ...\n"
           "  Every format but qdnaseq-igv may be comma-separated, told from its\n"
           "  header line (a comma and no tab), with double quotes as in the tab form.\n";
}

SLoadOptions LoadOptionsOf(const SInputOptions& input) {
    SLoadOptions options;
    options.format = input.format;
    options.separator = input.separator;
    options.minDepth = input.minDepth;
    return options;
}

std::string MakeFolder(const std::string& path) {
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    if (!ec && std::filesystem::is_directory(path))
        return {};
    return ec ? ec.message() : std::string("a file of that name is in the way");
}
