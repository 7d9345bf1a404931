#pragma once

// An act's frame-rate choice in the inspector: a manual rate, or following the act's film.
struct ShowFrameRateSelection {
    enum class Kind { manual, matchFilm };
    Kind kind = Kind::manual;
    double rate = 24; // the manual rate; not read for matchFilm

    static ShowFrameRateSelection manual(double rate) { return {Kind::manual, rate}; }
    static ShowFrameRateSelection matchFilm() { return {Kind::matchFilm, 0}; }

    // Two Match Film choices are equal whatever their stored number; -0 and +0 compare equal.
    bool operator==(const ShowFrameRateSelection& other) const
    {
        return kind == other.kind && (kind == Kind::matchFilm || rate == other.rate);
    }
};
