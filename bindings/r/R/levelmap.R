# The R face of Levelmap: converts the data, calls the core (src/levelmap.cpp)
# and shapes the result as DNAcopy's segment() shapes its own.

# The sample columns of a data frame: all but chrom and maploc.
.sampleColumns <- function(x) setdiff(names(x), c("chrom", "maploc"))

# DNAcopy's segment() arguments that levelmapSegment has no counterpart for,
# and what to use instead.
.dnacopyInstead <- local({
    exact <- "levelmapSegment finds the maximum-scoring intervals exactly, without permutations or approximation; leave it out"
    c(weights = "levelmapSegment segments unweighted values; leave out the probes you would weigh down (for instance those of weight 0)",
      alpha = "use threshold, the score threshold in units of the sample's noise (default 8; higher asks for stronger evidence)",
      nperm = exact, p.method = exact, kmax = exact, nmin = exact, eta = exact, sbdry = exact,
      min.width = "a segment may be a single probe; use threshold and min.diff to ask for stronger evidence",
      trim = "the noise is estimated from the interquartile range of neighbouring differences, which needs no trimming; leave it out",
      undo.prune = "use min.diff, the smallest level difference of a nested interval",
      undo.SD = "use min.diff, the smallest level difference of a nested interval")
})

# DNAcopy's arguments given in ...: verbose (levelmapSegment prints no
# progress) and undo.splits = "none" (nothing is undone) mean what
# levelmapSegment does; the others are refused by name.
.checkDnacopyArguments <- function(extra) {
    given <- names(extra)
    if (length(extra) && (is.null(given) || any(!nzchar(given))))
        stop("levelmapSegment takes its arguments after x by name", call. = FALSE)
    for (name in given) {
        value <- extra[[name]]
        if (identical(name, "verbose")) {
            if (!is.numeric(value) && !is.logical(value) || length(value) != 1)
                stop("verbose must be one number (levelmapSegment prints no progress)",
                     call. = FALSE)
        } else if (identical(name, "undo.splits")) {
            if (!identical(value, "none") && !identical(value, c("none", "prune", "sdundo")))
                stop("undo.splits = \"", paste(value, collapse = "\", \""),
                     "\" is not available: ", .dnacopyInstead[["undo.SD"]], call. = FALSE)
        } else if (name %in% names(.dnacopyInstead)) {
            stop("levelmapSegment has no DNAcopy argument ", name, ": ", .dnacopyInstead[[name]],
                 call. = FALSE)
        } else {
            stop("levelmapSegment has no argument ", name, call. = FALSE)
        }
    }
}

levelmapSegment <- function(x, threshold = NULL, min.diff = NULL, chrom = NULL,
                            maploc = NULL, jobs = 0L, max.intervals = 2000L,
                            outliers = "auto", outlier.neighbours = NULL,
                            outlier.limit = NULL, outlier.pull = NULL, ...) {
    call <- match.call()
    .checkDnacopyArguments(list(...))
    if (is.data.frame(x)) {
        if (!all(c("chrom", "maploc") %in% names(x)))
            stop("x needs the columns chrom and maploc, as a CNA object has them",
                 call. = FALSE)
        if (!is.null(chrom) || !is.null(maploc))
            stop("chrom and maploc come from the columns of x; give them only with a matrix",
                 call. = FALSE)
        samples <- .sampleColumns(x)
        if (!length(samples))
            stop("x has no sample columns besides chrom and maploc: add one numeric column ",
                 "per sample", call. = FALSE)
        numeric <- vapply(samples, function(s) is.numeric(x[[s]]), TRUE)
        if (!all(numeric))
            stop("sample columns must be numeric: ",
                 paste(samples[!numeric], collapse = ", "), call. = FALSE)
        values <- matrix(as.double(unlist(x[samples], use.names = FALSE)), nrow = nrow(x),
                         dimnames = list(NULL, samples))
        data <- if (inherits(x, "CNA")) x else
            .cna(x$chrom, x$maploc, values)
    } else if (is.matrix(x) || (is.numeric(x) && is.null(dim(x)))) {
        if (!is.numeric(x))
            stop("x must be a numeric matrix, a CNA object or a data frame", call. = FALSE)
        values <- if (is.matrix(x)) x else matrix(x, ncol = 1)
        if (ncol(values) == 0)
            stop("x has no sample columns: give one column of values per sample", call. = FALSE)
        if (is.null(chrom) || is.null(maploc))
            stop("with a matrix, give chrom and maploc (one entry per row)", call. = FALSE)
        if (is.null(colnames(values)))
            colnames(values) <- paste0("Sample.", seq_len(ncol(values)))
        storage.mode(values) <- "double"
        data <- .cna(chrom, maploc, values)
        samples <- colnames(values)
    } else {
        stop("x must be a CNA object, a data frame with chrom and maploc, or a numeric matrix",
             call. = FALSE)
    }
    chr <- data$chrom
    if (is.factor(chr))
        chr <- as.character(chr)
    if (is.numeric(chr)) {
        if (any(!is.finite(chr) | chr != round(chr)))
            stop("chrom must hold whole numbers or chromosome names", call. = FALSE)
        beyond <- which(abs(chr) > .Machine$integer.max)
        if (length(beyond))
            stop("chrom holds ", format(chr[beyond[1]]), " (row ", beyond[1], "), beyond the ",
                 "chromosome numbers Levelmap takes (up to 2147483647; 23 and 24 are X and Y)",
                 call. = FALSE)
        chr <- as.integer(chr)
    } else if (!is.character(chr)) {
        stop("chrom must hold whole numbers or chromosome names", call. = FALSE)
    }
    if (!is.numeric(data$maploc))
        stop("maploc must be numeric", call. = FALSE)
    if (!is.numeric(jobs) || length(jobs) != 1 || is.na(jobs) || jobs < 0 || jobs != round(jobs))
        stop("jobs must be 0 (one thread per core) or a whole number above it", call. = FALSE)
    if (!is.numeric(max.intervals) || length(max.intervals) != 1 || is.na(max.intervals) ||
        max.intervals < 1 || max.intervals > .Machine$integer.max ||
        max.intervals != round(max.intervals))
        stop("max.intervals must be a whole number of 1 or more", call. = FALSE)

    if (!is.character(outliers) || length(outliers) != 1 || is.na(outliers))
        stop("outliers must be one of \"smooth\", \"keep\" and \"auto\"", call. = FALSE)
    # NULL: levelmap-cli's default (10 neighbours, limit 4, pull 2).
    number <- function(value, name) {
        if (is.null(value))
            return(NA_real_)
        if (!is.numeric(value) || length(value) != 1 || is.na(value))
            stop(name, " must be NULL or one number", call. = FALSE)
        as.double(value)
    }
    res <- .Call(levelmap_segment, values, chr, as.double(data$maploc), threshold, min.diff,
                 as.integer(min(jobs, .Machine$integer.max)), as.integer(max.intervals),
                 outliers, number(outlier.neighbours, "outlier.neighbours"),
                 number(outlier.limit, "outlier.limit"), number(outlier.pull, "outlier.pull"))
    for (w in res$warnings)
        warning(w, call. = FALSE)
    output <- data.frame(ID = samples[res$sample], chrom = data$chrom[res$first],
                         loc.start = data$maploc[res$first], loc.end = data$maploc[res$last],
                         num.mark = res$measured, seg.mean = res$mean, level = res$level,
                         stringsAsFactors = FALSE)
    segRows <- data.frame(startRow = res$first, endRow = res$last)
    levels <- res$levels
    colnames(levels) <- samples
    # Of class "DNAcopy" alone: DNAcopy's plotSample() and zoomIntoRegion()
    # take no object whose class holds more than that one name.
    structure(list(data = data, output = output, segRows = segRows, call = call,
                   levels = levels, noise = stats::setNames(res$noise, samples)),
              class = "DNAcopy")
}

# A data frame shaped as DNAcopy's CNA(): chrom, maploc, then the samples.
.cna <- function(chrom, maploc, values) {
    if (length(chrom) != nrow(values) || length(maploc) != nrow(values))
        stop("chrom and maploc need one entry per row of the data", call. = FALSE)
    data <- data.frame(chrom = chrom, maploc = maploc, values, check.names = FALSE,
                       stringsAsFactors = FALSE)
    structure(data, class = c("CNA", "data.frame"), data.type = "logratio")
}

.checkFit <- function(x) {
    if (!inherits(x, "DNAcopy") || is.null(x$levels) || is.null(x$noise))
        stop("x must be the result of levelmapSegment()", call. = FALSE)
}

levelmapLevels <- function(x) {
    .checkFit(x)
    x$levels
}

levelmapNoise <- function(x) {
    .checkFit(x)
    x$noise
}
