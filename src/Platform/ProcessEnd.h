#pragma once

// How the process ends once main's own objects are gone. Film openings and players let go on the closing queue
// only free memory and close files they read, which the system does at once when the process ends: the end does
// not wait for them. What writes files on a thread of its own holds the end until it is done.
namespace ProcessEnd {

// Held by work that must finish before the process ends (a file being written); the end waits until every hold
// is released. Once the end has begun no new hold is given: such work is then skipped, so it must be work that
// may be left undone.
class Hold {
public:
    Hold();
    ~Hold();
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
    explicit operator bool() const { return held_; }

private:
    bool held_ = false;
};

// Ends the process with `status` once the holds are released. With nothing left on the closing queue the
// process ends as usual, its statics destroyed; otherwise it ends without destroying them (the queue's work may
// still use them) and without waiting for that work. Call it only after main's objects are gone and everything
// they keep that must reach a file has been written.
[[noreturn]] void finish(int status);

} // namespace ProcessEnd
