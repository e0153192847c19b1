\name{levelmapSegment}
\alias{levelmapSegment}
\alias{levelmapLevels}
\alias{levelmapNoise}
\title{Segment copy-number profiles with Levelmap}
\description{
Segments every sample, chromosome run by chromosome run, into nested
maximum-scoring intervals with the Levelmap engine: the same computation as
\command{levelmap-cli}, with the same results to the bit. The result is shaped
like the result of DNAcopy's \code{segment()}.
}
\usage{
levelmapSegment(x, threshold = NULL, min.diff = NULL, chrom = NULL,
                maploc = NULL, jobs = 0L, max.intervals = 2000L,
                outliers = "auto", outlier.neighbours = NULL,
                outlier.limit = NULL, outlier.pull = NULL, ...)
levelmapLevels(x)
levelmapNoise(x)
}
\arguments{
\item{x}{for \code{levelmapSegment}: a \code{CNA} object or a data frame with
  the columns \code{chrom} and \code{maploc} and one numeric column per sample,
  or a numeric matrix (probes by samples) with \code{chrom} and \code{maploc}
  given. \code{NA} marks a missing value. The probes are taken in the order
  given: a chromosome run is a stretch of consecutive rows on one chromosome.
  For \code{levelmapLevels} and \code{levelmapNoise}: the result of
  \code{levelmapSegment}.}
\item{threshold}{the score threshold in units of the sample's noise, 0 to 100;
  \code{NULL} for levelmap-cli's default (8). A number is read as the text
  typed for it on the command line, a character value as that text.}
\item{min.diff}{the smallest level difference of a nested interval;
  \code{NULL} for levelmap-cli's default (0.1).}
\item{chrom}{with a matrix: the chromosome of every row, whole numbers (23 and
  24 for X and Y) or names such as \code{"chr7"} or \code{"X"}, which are read
  as levelmap-cli reads the chromosome column of a file: text after the number
  is merged into that chromosome (\code{"chr1_random"} and \code{"7q"} into 1
  and 7) and a name without a number is chromosome 0 (\code{"Un"}), each with
  levelmap-cli's warning. The same holds for the \code{chrom} column of a data
  frame.}
\item{maploc}{with a matrix: the position of every row.}
\item{jobs}{threads; 0 for one per core. The results do not depend on it.}
\item{max.intervals}{the most intervals kept per chromosome run of a sample
  (levelmap-cli \code{--max-intervals}); raise it for dense profiles such as
  sequencing bins.}
\item{outliers}{outlier smoothing before the segmentation (levelmap-cli
  \code{--outliers}): \code{"smooth"} pulls a value that lies more than
  \code{outlier.limit} noise units beyond all of its \code{outlier.neighbours}
  nearest measured neighbours on each side back to their median plus or minus
  \code{outlier.pull} noise units; \code{"keep"} segments the values as
  given; \code{"auto"} (the default) keeps them, as levelmap-cli keeps the
  values of a Levelmap table (it smooths only the other tools' files, which
  it reads itself). \code{seg.mean} and the levels are those of the values
  segmented.}
\item{outlier.neighbours, outlier.limit, outlier.pull}{the smoothing's
  neighbours on each side (1 to 100), limit and pull in noise units (the pull
  at most the limit); \code{NULL} for levelmap-cli's defaults (10, 4 and 2).
  There is no \code{min.depth}: it reads the depth column of a bin file,
  and \code{levelmapSegment} takes values, not files.}
\item{...}{DNAcopy's \code{segment()} arguments, so that a call written for it
  runs or says what to change: \code{verbose} is taken (nothing is printed)
  and so is \code{undo.splits = "none"} (nothing is undone). The others are
  refused by name, with what to use instead: \code{alpha} (use
  \code{threshold}), \code{undo.splits = "prune"} or \code{"sdundo"},
  \code{undo.prune} and \code{undo.SD} (use \code{min.diff}),
  \code{min.width} (use \code{threshold} and \code{min.diff}),
  \code{weights}, \code{trim}, and \code{nperm}, \code{p.method},
  \code{kmax}, \code{nmin}, \code{eta} and \code{sbdry}, which an exact
  search does not need.}
}
\value{
\code{levelmapSegment}: an object of class \code{DNAcopy}, a list of
\item{data}{the input as a \code{CNA} object (a \code{CNA} input as it was).}
\item{output}{a data frame with one row per segment of the step function,
  sample by sample in table order: \code{ID} (the sample), \code{chrom},
  \code{loc.start} and \code{loc.end} (the positions of its first and last
  row), \code{num.mark} (its rows with a measured value), \code{seg.mean}
  (the mean of its measured values, as DNAcopy gives it, so that DNAcopy's
  \code{segments.summary()} agrees; \code{NA} without a measured value) and
  \code{level} (the level of the step function over it).}
\item{segRows}{a data frame of \code{startRow} and \code{endRow}, the rows of
  \code{data} that each segment spans.}
\item{call}{the call.}
\item{levels, noise}{what \code{levelmapLevels} and \code{levelmapNoise}
  return.}
\code{levelmapLevels}: a matrix of the level of every probe in every sample,
as the step file gives it. \code{levelmapNoise}: the noise estimate of every
sample. Odd input and doubtful results are given as warnings, with
levelmap-cli's texts. An interrupt (Ctrl-C, Escape) stops the segmentation
after the chromosome runs in progress.
}
\examples{
x <- data.frame(chrom = rep(1:2, each = 50), maploc = rep(1:50 * 1000, 2),
                s1 = c(rnorm(20, 0, 0.1), rnorm(10, 1, 0.1), rnorm(70, 0, 0.1)))
fit <- levelmapSegment(x, threshold = 5)
fit$output
}
