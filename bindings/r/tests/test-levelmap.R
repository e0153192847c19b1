# The R package against levelmap-cli: the same levels and segments on the
# example table and on a random table with missing values, $output and
# $segRows consistent with each other and with $data, errors for bad input,
# and DNAcopy's glFrequency() and plotSample() taking the result (when
# DNAcopy is installed). Run by CTest with LEVELMAP_CLI and
# LEVELMAP_SOURCE_DIR set and the package on R_LIBS.
library(levelmap)

cli <- Sys.getenv("LEVELMAP_CLI")
source <- Sys.getenv("LEVELMAP_SOURCE_DIR")
stopifnot(nzchar(cli), nzchar(source))
work <- tempfile("levelmap-r-")
dir.create(work)

# levelmap-cli's step and SEG files of a table, as text.
cliFiles <- function(table, args = character()) {
    out <- file.path(work, basename(tempfile("cli")))
    dir.create(out)
    status <- system2(cli, c("--quiet", "--seg", "--output-dir", out, args, table))
    stopifnot(status == 0)
    stem <- sub("\\.[^.]*$", "", basename(table))
    list(steps = read.delim(file.path(out, paste0(stem, ".step.txt")), colClasses = "character",
                            check.names = FALSE, comment.char = "", na.strings = character()),
         seg = read.delim(file.path(out, paste0(stem, ".seg")), colClasses = "character",
                          na.strings = character()))
}

# The fit agrees with levelmap-cli: every level as the step file prints it,
# and every segment as the SEG file gives it.
sameAsCli <- function(fit, files) {
    levels <- levelmapLevels(fit)
    for (s in colnames(levels))
        stopifnot(identical(sprintf("%f", levels[, s]), files$steps[[s]]))
    o <- fit$output
    # The SEG file names chromosomes 23 and 24 X and Y, and has no mean (NA)
    # for a segment without a measured probe.
    chrom <- as.character(o$chrom)
    chrom[o$chrom == 23] <- "X"
    chrom[o$chrom == 24] <- "Y"
    mine <- data.frame(ID = o$ID, chrom = chrom,
                       loc.start = sprintf("%.0f", o$loc.start),
                       loc.end = sprintf("%.0f", o$loc.end),
                       num.mark = as.character(o$num.mark),
                       seg.mean = ifelse(o$num.mark == 0, "NA",
                                         sprintf("%f", o$seg.mean)))
    stopifnot(identical(mine, files$seg))
}

# $output and $segRows describe the same segments, which tile every sample's
# rows of $data; num.mark counts the measured values; seg.mean is the mean of
# the segment's measured values, as DNAcopy writes it; level expanded over
# the rows gives the per-probe levels.
consistent <- function(fit) {
    d <- fit$data
    o <- fit$output
    r <- fit$segRows
    stopifnot(identical(names(o), c("ID", "chrom", "loc.start", "loc.end", "num.mark", "seg.mean",
                                    "level")),
              identical(names(r), c("startRow", "endRow")),
              nrow(o) == nrow(r), is.integer(r$startRow), is.integer(r$endRow),
              all(o$loc.start == d$maploc[r$startRow]), all(o$loc.end == d$maploc[r$endRow]),
              all(o$chrom == d$chrom[r$startRow]), all(o$chrom == d$chrom[r$endRow]))
    for (s in unique(o$ID)) {
        k <- o$ID == s
        rows <- r[k, ]
        stopifnot(rows$startRow[1] == 1, rows$endRow[nrow(rows)] == nrow(d),
                  all(rows$startRow[-1] == rows$endRow[-nrow(rows)] + 1))
        measured <- mapply(function(a, b) sum(!is.na(d[[s]][a:b])), rows$startRow, rows$endRow)
        stopifnot(all(o$num.mark[k] == measured))
        means <- mapply(function(a, b) mean(d[[s]][a:b], na.rm = TRUE), rows$startRow, rows$endRow)
        stopifnot(all(is.na(o$seg.mean[k]) == (measured == 0)),
                  all(abs(o$seg.mean[k] - means) < 1e-6, na.rm = TRUE))
        expanded <- rep(o$level[k], rows$endRow - rows$startRow + 1)
        stopifnot(max(abs(expanded - levelmapLevels(fit)[, s])) < 1e-6)
    }
    # DNAcopy's plotSample() refuses any class but "DNAcopy" alone.
    stopifnot(identical(class(fit), "DNAcopy"), is.call(fit$call),
              identical(names(fit)[1:4], c("data", "output", "segRows", "call")))
}

# The example table, as a CNA-shaped data frame and as a matrix.
coriell <- file.path(source, "examples", "coriell.txt")
files <- cliFiles(coriell)
d <- read.delim(coriell)
samples <- c("Coriell.05296", "Coriell.13330")
cna <- structure(data.frame(chrom = d$Chr, maploc = d$Pos, d[samples]),
                 class = c("CNA", "data.frame"), data.type = "logratio")
said <- character()
fit <- withCallingHandlers(levelmapSegment(cna),
                           warning = function(w) {
                               said <<- c(said, conditionMessage(w))
                               invokeRestart("muffleWarning")
                           })
stopifnot(length(said) == 1, grepl("positions go down", said))
sameAsCli(fit, files)
consistent(fit)
stopifnot(identical(fit$data, cna), identical(names(levelmapNoise(fit)), samples),
          any(fit$output$level > 0), any(fit$output$level < 0))
fromMatrix <- suppressWarnings(levelmapSegment(as.matrix(d[samples]), chrom = d$Chr,
                                               maploc = d$Pos, jobs = 1))
sameAsCli(fromMatrix, files)
consistent(fromMatrix)
stopifnot(inherits(fromMatrix$data, "CNA"), identical(names(fromMatrix$data)[1:2],
                                                      c("chrom", "maploc")))

# A random table with missing values, values that are exact floats (so the
# file and the doubles are the same numbers), and other parameters.
set.seed(5)
n <- 3000
chrom <- sort(sample(1:5, n, replace = TRUE))
pos <- seq_len(n) * 1000
values <- matrix(round(rnorm(n * 2, sd = 0.2) * 4096) / 4096, ncol = 2,
                 dimnames = list(NULL, c("A", "B")))
for (i in 1:10) {
    a <- sample(n, 1)
    b <- min(n, a + sample(300, 1))
    values[a:b, sample(2, 1)] <- values[a:b, 1] + sample(c(-1, -0.5, 0.375, 0.75), 1)
}
values[sample(length(values), length(values) %/% 10)] <- NA
table <- file.path(work, "random.txt")
writeLines(c("pID\tName\tChr\tPos\tA\tB",
             sprintf("p%d\tp%d\t%d\t%d\t%s\t%s", seq_len(n), seq_len(n), chrom, pos,
                     ifelse(is.na(values[, 1]), "NA", sprintf("%.17g", values[, 1])),
                     ifelse(is.na(values[, 2]), "NA", sprintf("%.17g", values[, 2])))),
           table)
for (p in list(list(NULL, NULL, character()),
               list(3.3, 0.25, c("--threshold", "3.3", "--min-diff", "0.25")),
               list("4.5", "0.05", c("--threshold", "4.5", "--min-diff", "0.05")))) {
    fit <- levelmapSegment(values, threshold = p[[1]], min.diff = p[[2]], chrom = chrom,
                           maploc = pos)
    sameAsCli(fit, cliFiles(table, p[[3]]))
    consistent(fit)
}

# Outlier smoothing as levelmap-cli's --outliers and --outlier-*: the random
# table with single spikes, smoothed with other numbers, gives levelmap-cli's
# files; "auto" keeps the values of a table made from arrays, as levelmap-cli
# keeps a Levelmap table's.
spiked <- values
spiked[seq(7, n, by = 97), 1] <- 3
spikedTable <- file.path(work, "spiked.txt")
writeLines(c("pID\tName\tChr\tPos\tA\tB",
             sprintf("p%d\tp%d\t%d\t%d\t%s\t%s", seq_len(n), seq_len(n), chrom, pos,
                     ifelse(is.na(spiked[, 1]), "NA", sprintf("%.17g", spiked[, 1])),
                     ifelse(is.na(spiked[, 2]), "NA", sprintf("%.17g", spiked[, 2])))),
           spikedTable)
smoothArgs <- c("--outliers", "smooth", "--outlier-neighbours", "5", "--outlier-limit", "3",
                "--outlier-pull", "1")
smoothed <- levelmapSegment(spiked, chrom = chrom, maploc = pos, outliers = "smooth",
                            outlier.neighbours = 5, outlier.limit = 3, outlier.pull = 1)
sameAsCli(smoothed, cliFiles(spikedTable, smoothArgs))
kept <- levelmapSegment(spiked, chrom = chrom, maploc = pos)
sameAsCli(kept, cliFiles(spikedTable))
stopifnot(nrow(kept$output) > nrow(smoothed$output))
expectSmoothError <- function(args, text) {
    message <- tryCatch({
        do.call(levelmapSegment, c(list(spiked, chrom = chrom, maploc = pos), args))
        "no error"
    }, error = function(e) conditionMessage(e))
    if (!grepl(text, message, fixed = TRUE))
        stop("expected an error with '", text, "', got: ", message)
}
expectSmoothError(list(outliers = "often"), "outliers: 'often' is none of smooth, keep, auto")
expectSmoothError(list(outliers = NA), "outliers must be one of")
expectSmoothError(list(outlier.neighbours = 2.5), "outlier.neighbours: 2.5 is not a whole number")
expectSmoothError(list(outlier.limit = 4, outlier.pull = 5), "outlier.pull: 5 is outside 0 to")
expectSmoothError(list(outlier.limit = "a"), "outlier.limit must be NULL or one number")

# A spiky run (a spike every third probe, 1,500 intervals): max.intervals
# 1000 cuts it short with levelmap-cli's warning naming the option, 4000
# keeps it whole; both as levelmap-cli gives them.
nSpikes <- 4500
spikes <- matrix(ifelse(seq_len(nSpikes) %% 3 == 2, 5, 0), ncol = 1, dimnames = list(NULL, "S"))
spikesTable <- file.path(work, "spikes.txt")
writeLines(c("pID\tName\tChr\tPos\tS",
             sprintf("p%d\tp%d\t1\t%d\t%g", seq_len(nSpikes), seq_len(nSpikes),
                     seq_len(nSpikes), spikes[, 1])),
           spikesTable)
for (cap in c(1000L, 4000L)) {
    said <- character()
    spiky <- withCallingHandlers(
        levelmapSegment(spikes, threshold = 0.5, chrom = rep(1L, nSpikes), maploc = seq_len(nSpikes),
                        max.intervals = cap),
        warning = function(w) {
            said <<- c(said, conditionMessage(w))
            invokeRestart("muffleWarning")
        })
    stopifnot(any(grepl("--max-intervals sets the limit", said)) == (cap == 1000L))
    sameAsCli(spiky, cliFiles(spikesTable, c("--threshold", "0.5", "--max-intervals", cap)))
}

# Bad input: the errors say what is wrong; the parameters are refused with
# levelmap-cli's words.
expectError <- function(expr, text) {
    message <- tryCatch({
        expr
        "no error"
    }, error = function(e) conditionMessage(e))
    if (!grepl(text, message, fixed = TRUE))
        stop("expected an error with '", text, "', got: ", message)
}
m <- matrix(c(0, 1, 1, 0), ncol = 1)
expectError(levelmapSegment(m), "give chrom and maploc")
expectError(levelmapSegment(m, chrom = 1:3, maploc = 1:4), "one entry per row")
expectError(levelmapSegment(m, chrom = c("1", "1", NA, "1"), maploc = 1:4), "chrom holds NA (row 3)")
expectError(levelmapSegment(m, chrom = c(1, 1, 3e9, 1), maploc = 1:4),
            "chrom holds 3e+09 (row 3), beyond the chromosome numbers")
expectError(levelmapSegment(m[, 0], chrom = rep(1, 4), maploc = 1:4), "x has no sample columns")
expectError(levelmapSegment(data.frame(chrom = 1:2, maploc = 1:2)),
            "x has no sample columns besides chrom and maploc")
expectError(levelmapSegment(m, chrom = c(1, 1, 1.5, 1), maploc = 1:4), "whole numbers")
expectError(levelmapSegment(m, chrom = rep(1, 4), maploc = c(1, NA, 3, 4)), "maploc holds NA (row 2)")
expectError(levelmapSegment(m, chrom = rep(1, 4), maploc = c(1, 2, 3, 3e9)), "32-bit")
expectError(levelmapSegment(matrix(letters[1:4]), chrom = rep(1, 4), maploc = 1:4), "numeric")
expectError(levelmapSegment(data.frame(chrom = 1, maploc = 1, s = "a")), "must be numeric: s")
expectError(levelmapSegment(data.frame(chr = 1, pos = 1, s = 1)), "columns chrom and maploc")
expectError(levelmapSegment(list(1)), "x must be")
expectError(levelmapSegment(m, chrom = rep(1, 4), maploc = 1:4, jobs = -1), "jobs must be")
expectError(levelmapSegment(m, chrom = rep(1, 4), maploc = 1:4, max.intervals = 0),
            "max.intervals must be")
expectError(levelmapLevels(list()), "result of levelmapSegment")
for (p in list(list(list(threshold = 200), c("--threshold", "200")),
               list(list(threshold = "abc"), c("--threshold", "abc")),
               list(list(min.diff = NaN), c("--min-diff", "nan")))) {
    err <- suppressWarnings(system2(cli, c(p[[2]], coriell), stdout = TRUE, stderr = TRUE))
    name <- names(p[[1]])
    expected <- paste0(name, sub(paste0("^.*", p[[2]][1]), "", err[1]))
    expectError(do.call(levelmapSegment, c(list(m, chrom = rep(1, 4), maploc = 1:4), p[[1]])),
                expected)
}
expectError(levelmapSegment(m, chrom = rep(1, 4), maploc = 1:4, threshold = 1:2), "one number")

# Chromosome texts as the loader reads the chromosome column of a file:
# the same chromosomes and the same warnings, rows for the file's lines.
chromosomeTexts <- list(
    list(c("1", "chr1", "X", "chrY", " 7 "), c(1, 1, 23, 24, 7), character()),
    list(c("chr1", "chr1", "chr1_random", "chr1_random", "chr2"), c(1, 1, 1, 1, 2),
         paste0("2 chromosome texts have text after their number and were merged into that ",
                "chromosome, the first \"chr1_random\" in row 3")),
    list(c("7", "7q", "7p", "8", "8"), c(7, 7, 7, 8, 8),
         paste0("2 chromosome texts have text after their number and were merged into that ",
                "chromosome, the first \"7q\" in row 2")),
    list(c("1.0", "1", "1", "2", "2"), c(1, 1, 1, 2, 2),
         paste0("1 chromosome text has text after its number and was merged into that ",
                "chromosome, the first \"1.0\" in row 1")),
    list(c("1", "1", "Un", "chrM", "2"), c(1, 1, 0, 0, 2),
         paste0("2 chromosome texts are not numbers and were read as chromosome 0, the first ",
                "\"Un\" in row 3")))
for (case in chromosomeTexts) {
    said <- character()
    got <- withCallingHandlers(
        levelmapSegment(matrix(c(0.1, 0.2, -0.1, 0.3, 0), ncol = 1), chrom = case[[1]],
                        maploc = 1:5 * 10),
        warning = function(w) {
            said <<- c(said, conditionMessage(w))
            invokeRestart("muffleWarning")
        })
    said <- said[grepl("chromosome", said)]
    if (!identical(said, case[[3]]))
        stop("chromosomes ", paste(case[[1]], collapse = " "), ": ", paste(said, collapse = "; "))
    # The chromosome runs are those of the numbers read: one segment or more
    # for each, and the data's texts kept as given.
    runs <- rle(case[[2]])$lengths
    stopifnot(identical(got$data$chrom, case[[1]]),
              all(cumsum(runs) %in% got$segRows$endRow))
}
# The same texts in a file, as levelmap-cli reads them.
textsTable <- file.path(work, "texts.txt")
writeLines(c("pID\tName\tChr\tPos\tS", sprintf("p\tp\t%s\t%d\t0.5", chromosomeTexts[[2]][[1]],
                                                 1:5 * 10)), textsTable)
cliSaid <- suppressWarnings(system2(cli, c("--output-dir", work, textsTable), stdout = TRUE,
                                    stderr = TRUE))
stopifnot(any(grepl("the first \"chr1_random\" on line 4", cliSaid, fixed = TRUE)))

# DNAcopy's argument names: those that mean what levelmapSegment does are
# taken, the others refused by name with what to use instead.
plain <- levelmapSegment(values, chrom = chrom, maploc = pos)
same <- levelmapSegment(values, chrom = chrom, maploc = pos, verbose = 0, undo.splits = "none")
stopifnot(identical(plain$output, same$output))
for (refused in list(list(list(alpha = 0.01), "use threshold"),
                     list(list(nperm = 1000), "without permutations"),
                     list(list(p.method = "perm"), "without permutations"),
                     list(list(weights = rep(1, n)), "unweighted"),
                     list(list(min.width = 3), "a segment may be a single probe"),
                     list(list(trim = 0.05), "interquartile range"),
                     list(list(undo.splits = "sdundo", undo.SD = 2), "use min.diff"),
                     list(list(undo.SD = 2), "use min.diff"),
                     list(list(kmax = 10), "without permutations"),
                     list(list(sbdry = 1:3), "without permutations"),
                     list(list(smooth = TRUE), "has no argument smooth"))) {
    name <- names(refused[[1]])[length(refused[[1]])]
    expectError(do.call(levelmapSegment, c(list(values, chrom = chrom, maploc = pos), refused[[1]])),
                refused[[2]])
    if (name %in% c("alpha", "nperm", "weights", "trim"))
        expectError(do.call(levelmapSegment, c(list(values, chrom = chrom, maploc = pos),
                                               refused[[1]])), paste("DNAcopy argument", name))
}

# Character chromosomes and a sample whose noise is 0 (a warning).
flat <- suppressWarnings(levelmapSegment(matrix(c(0, 0, 0, 2), ncol = 1),
                                         chrom = c("chr1", "1", "X", "chrX"), maploc = 1:4))
stopifnot(identical(flat$output$chrom, c("chr1", "X")))
w <- tryCatch(levelmapSegment(matrix(0, 3, 1), chrom = rep(1, 3), maploc = 1:3),
              warning = function(w) conditionMessage(w))
stopifnot(identical(w, "Sample 1 (Sample.1): the noise estimate is 0; every deviation counts"))

# An interrupt (Ctrl-C) stops a segmentation: SIGINT to an R process in a
# long one ends it with R's interrupt condition.
if (.Platform$OS.type == "unix") {
    script <- file.path(work, "interrupt.R")
    said <- file.path(work, "interrupt.out")
    writeLines(c(
        "library(levelmap)",
        "set.seed(1)",
        "n <- 200000",
        "x <- matrix(rnorm(n * 8, sd = 0.2), ncol = 8)",
        "out <- commandArgs(TRUE)[1]",
        "writeLines(as.character(Sys.getpid()), paste0(out, '.tmp'))",
        "invisible(file.rename(paste0(out, '.tmp'), paste0(out, '.started')))",
        "r <- tryCatch({",
        "    levelmapSegment(x, chrom = rep(1:200, each = n / 200), maploc = seq_len(n), jobs = 1)",
        "    'finished'",
        "}, interrupt = function(e) 'interrupted')",
        "writeLines(r, out)"), script)
    rscript <- file.path(R.home("bin"), "Rscript")
    child <- system2(rscript, c(script, said), wait = FALSE)
    for (i in 1:1200) {
        if (file.exists(paste0(said, ".started")))
            break
        Sys.sleep(0.05)
    }
    tools::pskill(as.integer(readLines(paste0(said, ".started"))), tools::SIGINT)
    for (i in 1:2400) {
        if (file.exists(said))
            break
        Sys.sleep(0.05)
    }
    stopifnot(identical(readLines(said), "interrupted"))
}

# DNAcopy's own functions take the result.
if (requireNamespace("DNAcopy", quietly = TRUE)) {
    # segments.summary() adds the medians of the data to seg.mean: on the
    # example's long segments they agree with the means.
    summary <- withCallingHandlers(DNAcopy::segments.summary(fromMatrix),
                                   warning = function(w) stop(conditionMessage(w)))
    long <- summary$num.mark >= 20
    stopifnot(identical(summary$seg.mean, fromMatrix$output$seg.mean), any(long),
              all(abs(summary$seg.median - summary$seg.mean)[long] < 0.05))
    freq <- DNAcopy::glFrequency(fit, threshold = 1)
    stopifnot(is.data.frame(freq), nrow(freq) == n,
              identical(names(freq), c("chrom", "maploc", "pfreq", "gain", "loss")),
              all(freq$pfreq <= 2))
    picture <- file.path(work, "sample.png")
    grDevices::png(picture)
    DNAcopy::plotSample(fit, sampleid = "B")
    DNAcopy::zoomIntoRegion(fit, chrom = 2, sampleid = "A")
    grDevices::dev.off()
    stopifnot(file.size(picture) > 1000)
    cat("DNAcopy's glFrequency and plotSample took the result\n")
} else {
    cat("DNAcopy is not installed: its part is skipped\n")
}
unlink(work, recursive = TRUE)
cat("R package tests passed\n")
