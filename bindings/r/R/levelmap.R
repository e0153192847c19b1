# The R face of Levelmap: converts the data, calls the core (src/levelmap.cpp)
# and shapes the result as DNAcopy's segment() shapes its own.

# The sample columns of a data frame: all but chrom and maploc.
.sampleColumns <- function(x) setdiff(names(x), c("chrom", "maploc"))

levelmapSegment <- function(x, threshold = NULL, min.diff = NULL, chrom = NULL,
                            maploc = NULL, jobs = 0L, max.intervals = 2000L) {
    call <- match.call()
    if (is.data.frame(x)) {
        if (!all(c("chrom", "maploc") %in% names(x)))
            stop("x needs the columns chrom and maploc, as a CNA object has them",
                 call. = FALSE)
        if (!is.null(chrom) || !is.null(maploc))
            stop("chrom and maploc come from the columns of x; give them only with a matrix",
                 call. = FALSE)
        samples <- .sampleColumns(x)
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

    res <- .Call(levelmap_segment, values, chr, as.double(data$maploc), threshold, min.diff,
                 as.integer(min(jobs, .Machine$integer.max)), as.integer(max.intervals))
    for (w in res$warnings)
        warning(w, call. = FALSE)
    output <- data.frame(ID = samples[res$sample], chrom = data$chrom[res$first],
                         loc.start = data$maploc[res$first], loc.end = data$maploc[res$last],
                         num.mark = res$measured, seg.mean = res$level,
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
