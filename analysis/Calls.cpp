#include "analysis/Calls.h"
#include "analysis/Noise.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "data/ProbeTable.h"

bool CheckCallSettings(const SCallSettings& s, std::string* why) {
    for (double v : {s.deepLoss, s.loss, s.gain, s.amplification}) {
        if (!std::isfinite(v)) {
            *why = "the call thresholds must be numbers";
            return false;
        }
    }
    if (!(s.deepLoss < s.loss && s.loss < 0.0 && 0.0 < s.gain && s.gain < s.amplification)) {
        *why = "the call thresholds must rise: deep loss < loss < 0 < gain < amplification";
        return false;
    }
    if (s.referenceSex == ESex::Auto) {
        *why = "the reference's sex is female or male";
        return false;
    }
    return true;
}

const char* CallName(ECopyCall call) {
    switch (call) {
    case ECopyCall::DeepLoss:
        return "deep_loss";
    case ECopyCall::Loss:
        return "loss";
    case ECopyCall::Neutral:
        return "neutral";
    case ECopyCall::Gain:
        return "gain";
    case ECopyCall::Amplification:
        return "amplification";
    }
    return "neutral";
}

const char* SexName(ESex sex) {
    switch (sex) {
    case ESex::Female:
        return "female";
    case ESex::Male:
        return "male";
    case ESex::Auto:
        return "auto";
    }
    return "auto";
}

EChromosomeKind ChromosomeKind(const std::string& name) {
    size_t i = 0;
    size_t end = name.size();
    while (i < end && (name[i] == ' ' || name[i] == '\t'))
        ++i;
    while (end > i && (name[end - 1] == ' ' || name[end - 1] == '\t' || name[end - 1] == '\r'))
        --end;
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (end - i > 3 && lower(name[i]) == 'c' && lower(name[i + 1]) == 'h' &&
        lower(name[i + 2]) == 'r')
        i += 3;
    if (end - i != 1)
        return EChromosomeKind::Autosome;
    const char c = lower(name[i]);
    return c == 'x'   ? EChromosomeKind::X
           : c == 'y' ? EChromosomeKind::Y
                      : EChromosomeKind::Autosome;
}

CCaller::CCaller(const SCallSettings& settings, const CProbeTable& data,
                 const std::vector<SChromosomeRun>& runs, const std::vector<SRunSegment>& segments)
    : m_settings(settings) {
    m_kinds.reserve(runs.size());
    for (const SChromosomeRun& r : runs)
        m_kinds.push_back(ChromosomeKind(data.ChromosomeName(r.chromosome)));
    const size_t samples = static_cast<size_t>(std::max(data.m_nSamples, 0));
    // The means of X and Y: the segments' sums, in table order.
    std::vector<double> xSum(samples, 0.0);
    std::vector<double> ySum(samples, 0.0);
    m_sexes.assign(samples, SSampleSex{});
    for (const SRunSegment& g : segments) {
        if (g.measured <= 0 || g.sample < 0 || static_cast<size_t>(g.sample) >= samples)
            continue;
        const size_t s = static_cast<size_t>(g.sample);
        const EChromosomeKind kind = m_kinds[static_cast<size_t>(g.run)];
        if (kind == EChromosomeKind::X) {
            xSum[s] += g.mean * g.measured;
            m_sexes[s].xValues += g.measured;
        } else if (kind == EChromosomeKind::Y) {
            ySum[s] += g.mean * g.measured;
            m_sexes[s].yValues += g.measured;
        }
    }
    const bool femaleReference = settings.referenceSex != ESex::Male;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (size_t s = 0; s < samples; ++s) {
        SSampleSex& sex = m_sexes[s];
        sex.xMean = sex.xValues > 0 ? xSum[s] / static_cast<double>(sex.xValues) : nan;
        sex.yMean = sex.yValues > 0 ? ySum[s] / static_cast<double>(sex.yValues) : nan;
        if (settings.sampleSex != ESex::Auto) {
            sex.sex = settings.sampleSex;
            continue;
        }
        sex.guessed = true;
        // A male's one X reads -1 against a female reference, a female's two
        // +1 against a male one: the sex is the nearer of the two. Without
        // X, Y tells: a male's Y reads about as much as the reference's (a
        // male reference) or far more (a female one); without either, the
        // sample is taken to be of the reference's sex.
        if (sex.xValues > 0)
            sex.sex = femaleReference ? (sex.xMean < -0.5 ? ESex::Male : ESex::Female)
                                      : (sex.xMean > 0.5 ? ESex::Female : ESex::Male);
        else if (sex.yValues > 0)
            sex.sex =
                (femaleReference ? sex.yMean > 0.5 : sex.yMean > -0.5) ? ESex::Male : ESex::Female;
        else
            sex.sex = femaleReference ? ESex::Female : ESex::Male;
    }
}

int CCaller::ExpectedCopies(const SRunSegment& g) const {
    const bool male = Sex(g.sample).sex == ESex::Male;
    switch (Kind(g.run)) {
    case EChromosomeKind::Autosome:
        return 2;
    case EChromosomeKind::X:
        return male ? 1 : 2;
    case EChromosomeKind::Y:
        return male ? 1 : 0;
    }
    return 2;
}

double CCaller::Expected(const SRunSegment& g) const {
    const EChromosomeKind kind = Kind(g.run);
    if (kind == EChromosomeKind::Autosome)
        return 0.0;
    const bool male = Sex(g.sample).sex == ESex::Male;
    const bool maleReference = m_settings.referenceSex == ESex::Male;
    if (kind == EChromosomeKind::X) {
        if (male == maleReference)
            return 0.0;
        return male ? -1.0 : 1.0;
    }
    // Y: a male against a female reference reads as one copy against two.
    return male && !maleReference ? -1.0 : 0.0;
}

ECopyCall CCaller::Call(const SRunSegment& g) const {
    if (g.measured <= 0 || !std::isfinite(g.mean))
        return ECopyCall::Neutral;
    // A female sample has no Y to gain or lose.
    if (Kind(g.run) == EChromosomeKind::Y && Sex(g.sample).sex == ESex::Female)
        return ECopyCall::Neutral;
    const double expected = Expected(g);
    if (g.level == 0.0 && expected == 0.0)
        return ECopyCall::Neutral;
    const double m = g.mean - expected;
    if (m <= m_settings.deepLoss)
        return ECopyCall::DeepLoss;
    if (m <= m_settings.loss)
        return ECopyCall::Loss;
    if (m >= m_settings.amplification)
        return ECopyCall::Amplification;
    if (m >= m_settings.gain)
        return ECopyCall::Gain;
    return ECopyCall::Neutral;
}

int CCaller::CopyNumber(const SRunSegment& g) const {
    const int n = ExpectedCopies(g);
    switch (Call(g)) {
    case ECopyCall::Neutral:
        return n;
    case ECopyCall::DeepLoss:
        return 0;
    case ECopyCall::Loss:
        return std::max(n - 1, 0);
    case ECopyCall::Gain:
        return n + 1;
    case ECopyCall::Amplification: {
        const double copies = std::round(std::max(n, 1) * std::exp2(g.mean - Expected(g)));
        const double most = 1000.0;
        return std::max(n + 2, static_cast<int>(std::min(copies, most)));
    }
    }
    return n;
}

void AddCallsToSummaries(const CCaller& caller, const std::vector<SRunSegment>& segments,
                         std::vector<SSampleSummary>& summaries) {
    for (size_t s = 0; s < summaries.size(); ++s) {
        SSampleSummary& sum = summaries[s];
        const SSampleSex& sex = caller.Sex(static_cast<int>(s));
        sum.called = true;
        sum.sex = SexName(sex.sex);
        sum.sexGuessed = sex.guessed;
        sum.xMean = sex.xMean;
        sum.yMean = sex.yMean;
        sum.deepLossCalls = sum.lossCalls = sum.gainCalls = sum.amplificationCalls = 0;
    }
    for (const SRunSegment& g : segments) {
        if (g.sample < 0 || static_cast<size_t>(g.sample) >= summaries.size())
            continue;
        SSampleSummary& sum = summaries[static_cast<size_t>(g.sample)];
        switch (caller.Call(g)) {
        case ECopyCall::DeepLoss:
            ++sum.deepLossCalls;
            break;
        case ECopyCall::Loss:
            ++sum.lossCalls;
            break;
        case ECopyCall::Gain:
            ++sum.gainCalls;
            break;
        case ECopyCall::Amplification:
            ++sum.amplificationCalls;
            break;
        case ECopyCall::Neutral:
            break;
        }
    }
}
