/*
 * Builds a repeatable speech-like signal one phrase at a time: generate drives appendPhrase, which
 * strings together fricative bursts, pitched vowels and short silences until there are enough
 * samples, then cuts the buffer to length. Every random choice comes from one 32-bit generator
 * seeded in the constructor, so the same seed, duration and rate give the same samples. Vowels are
 * a pulse train fed through three formant resonators, and the pitch phase lives in a member so
 * pulses stay evenly spaced across syllables.
 */
#pragma once

// A deterministic, speech-like test signal: voiced syllables (a glottal pulse train with moving pitch through three
// vowel formants), unvoiced fricatives, short gaps between words and longer ones between phrases. Not intelligible,
// but it has the spectrum, loudness changes and silences that a codec and a voice-activity measure meet in dictation.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace orvane::tools {

class SpeechLikeSignal {
public:
    // The sample count is floored, so 1.5 s at 16000 Hz gives 24000 samples, and a count of zero
    // returns an empty vector without drawing any random numbers.
    static std::vector<float> generate(double seconds, double sampleRate, std::uint32_t seed = 20240521) {
        SpeechLikeSignal generator(sampleRate, seed);
        const auto count = static_cast<std::size_t>(seconds * sampleRate);
        std::vector<float> samples;
        samples.reserve(count);
        while (samples.size() < count) {
            generator.appendPhrase(samples);
        }
        // Phrases are appended whole, so the last one usually overshoots and is cut off here
        // mid-phrase.
        samples.resize(count);
        return samples;
    }

private:
    static constexpr double kPi = 3.14159265358979323846;

    // A two-pole resonator at one formant frequency and bandwidth.
    struct Resonator {
        double a1 = 0, a2 = 0, gain = 0, y1 = 0, y2 = 0;
        void tune(double frequency, double bandwidth, double rate) {
            // The pole radius shrinks as bandwidth grows, which shortens the ring; 80 Hz at 16000
            // Hz gives r of about 0.984.
            const double r = std::exp(-kPi * bandwidth / rate);
            a1 = 2 * r * std::cos(2 * kPi * frequency / rate);
            a2 = -r * r;
            gain = 1 - r;
        }
        double process(double x) {
            const double y = gain * x + a1 * y1 + a2 * y2;
            y2 = y1;
            y1 = y;
            return y;
        }
    };

    SpeechLikeSignal(double rate, std::uint32_t seed) : rate_(rate), random_(seed) {}

    double uniform() {
        // A 32-bit linear congruential step; unsigned wraparound makes the arithmetic modulo 2^32.
        random_ = random_ * 1664525u + 1013904223u;
        // Keeps the top 24 bits and divides by 2^24, so the result lies in [0, 1) and never
        // reaches 1.
        return static_cast<double>(random_ >> 8) / 16777216.0;
    }

    void appendSilence(std::vector<float>& out, double seconds) {
        // Uniform noise of at most ±0.001, so gaps are quiet but not digital silence.
        for (auto n = static_cast<std::size_t>(seconds * rate_); n > 0; --n) {
            out.push_back(static_cast<float>((uniform() - 0.5) * 0.002)); // room noise
        }
    }

    void appendFricative(std::vector<float>& out, double seconds) {
        Resonator hiss;
        hiss.tune(4000 + 2000 * uniform(), 1500, rate_);
        const auto n = static_cast<std::size_t>(seconds * rate_);
        for (std::size_t i = 0; i < n; ++i) {
            // A half-sine envelope, rising to 1 at the midpoint and falling back, keeps the burst
            // free of clicks at both ends.
            const double envelope = std::sin(kPi * static_cast<double>(i) / static_cast<double>(n));
            out.push_back(static_cast<float>(0.25 * envelope * hiss.process(uniform() - 0.5)));
        }
    }

    void appendVowel(std::vector<float>& out, double seconds, double startPitch, double endPitch) {
        static constexpr std::array<std::array<double, 3>, 5> kFormants{{
            {730, 1090, 2440}, // a
            {530, 1840, 2480}, // e
            {270, 2290, 3010}, // i
            {570, 840, 2410},  // o
            {300, 870, 2240},  // u
        }};
        // uniform() is below 1, so the product is 0 to 4, and the modulo keeps the index in range.
        const auto& formants = kFormants[static_cast<std::size_t>(uniform() * kFormants.size()) % kFormants.size()];
        std::array<Resonator, 3> tract;
        for (std::size_t f = 0; f < tract.size(); ++f) {
            tract[f].tune(formants[f], 80 + 40 * f, rate_);
        }
        const auto n = static_cast<std::size_t>(seconds * rate_);
        const double loudness = 0.5 + 0.5 * uniform();
        for (std::size_t i = 0; i < n; ++i) {
            const double t = static_cast<double>(i) / static_cast<double>(n);
            // Pitch glides linearly from startPitch to endPitch, and any fraction left in phase_
            // at the end of one vowel carries into the next.
            phase_ += (startPitch + (endPitch - startPitch) * t) / rate_;
            double pulse = 0;
            // One unit impulse per pitch period: at 150 Hz and 16000 Hz, phase_ grows by about
            // 0.0094 per sample and wraps roughly every 107 samples.
            if (phase_ >= 1) {
                phase_ -= 1;
                pulse = 1;
            }
            // Rises over the first twelfth and falls over the last sixth: at t = 0.05 it is 0.6,
            // at t = 0.95 it is 0.3, and between 1/12 and 5/6 it is 1.
            const double envelope = std::min(1.0, t * 12) * std::min(1.0, (1 - t) * 6);
            const double voiced =
                tract[0].process(pulse) + 0.6 * tract[1].process(pulse) + 0.3 * tract[2].process(pulse);
            // tanh soft-limits the formant sum, so output magnitude stays below 0.45.
            out.push_back(static_cast<float>(std::tanh(6.0 * loudness * envelope * voiced) * 0.45));
        }
    }

    void appendPhrase(std::vector<float>& out) {
        const int words = 3 + static_cast<int>(uniform() * 6);
        double pitch = 120 + 80 * uniform();
        for (int w = 0; w < words; ++w) {
            const int syllables = 1 + static_cast<int>(uniform() * 3);
            for (int s = 0; s < syllables; ++s) {
                if (uniform() < 0.35) {
                    appendFricative(out, 0.05 + 0.08 * uniform());
                }
                // The vowel glides to an unclamped target within ±10%, but the next syllable
                // starts from that target clamped to 90–240 Hz.
                const double next = pitch * (0.9 + 0.2 * uniform());
                appendVowel(out, 0.1 + 0.18 * uniform(), pitch, next);
                pitch = std::clamp(next, 90.0, 240.0);
            }
            // Word gaps last 40 to 160 ms, and the phrase gap after them lasts 250 to 650 ms.
            appendSilence(out, 0.04 + 0.12 * uniform());
        }
        appendSilence(out, 0.25 + 0.4 * uniform());
    }

    double rate_;
    std::uint32_t random_;
    double phase_ = 0;
};

} // namespace orvane::tools
