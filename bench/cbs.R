# Rscript bench/cbs.R TABLE CORES: times DNAcopy's circular binary segmentation
# on a Levelmap input table, for the comparison in bench/e2e.sh. Every sample
# and chromosome is one segment() call with the default parameters (no
# smoothing), run CORES at a time, largest first. Prints the time to read the
# table and the wall and CPU time of the segmentation.
args <- commandArgs(trailingOnly = TRUE)
if (length(args) < 1) stop("usage: Rscript bench/cbs.R TABLE [CORES]")
cores <- if (length(args) > 1) as.integer(args[2]) else 1L
suppressPackageStartupMessages(library(DNAcopy))

start <- proc.time()[["elapsed"]]
header <- scan(args[1], what = "", sep = "\t", nlines = 1, quiet = TRUE)
samples <- header[-(1:4)]
table <- read.delim(args[1], colClasses = c("NULL", "NULL", "integer", "integer",
                                            rep("numeric", length(samples))),
                    na.strings = "NA", quote = "", comment.char = "")
read <- proc.time()[["elapsed"]] - start

chromosomes <- unique(table[[1]])
tasks <- expand.grid(chromosome = chromosomes, sample = seq_along(samples))
size <- sapply(tasks$chromosome, function(c) sum(table[[1]] == c))
tasks <- tasks[order(-size), ]

# CPU time of this process and its forked workers, beside the wall time.
cpu <- function(t) sum(t[c("user.self", "sys.self", "user.child", "sys.child")], na.rm = TRUE)
before <- proc.time()
start <- before[["elapsed"]]
counts <- parallel::mclapply(seq_len(nrow(tasks)), function(k) {
  rows <- table[[1]] == tasks$chromosome[k]
  cna <- CNA(table[[2 + tasks$sample[k]]][rows], table[[1]][rows], table[[2]][rows],
             data.type = "logratio", sampleid = samples[tasks$sample[k]])
  nrow(segment(cna, verbose = 0)$output)
}, mc.cores = cores, mc.preschedule = FALSE)
after <- proc.time()
segmented <- after[["elapsed"]] - start
cat(sprintf("read %.1f s, segmentation %.1f s wall, %.1f s CPU (%d segments)\n",
            read, segmented, cpu(after) - cpu(before), sum(unlist(counts))))
