#pragma once
#include "host/SourceKey.h"

#include <cassert>
#include <deque>
#include <unordered_map>

// The connections that have something to do (bytes to read, messages to handle, room to
// write), in one queue a source, one entry a connection, and the sources with any in a ring:
// each visit serves a bounded number of one source's connections, then the next source's. So
// a source gets one share of the processor however many connections it runs, and a quiet
// match from elsewhere waits for one visit of each busy source, not for every busy connection.
//
// A member joins its source's lane (Join) for its life and leaves it once (Leave); Member has
// the hooks `Member* readyPrev`, `Member* readyNext`, `void* lane` and `bool queued`.
template <class Member> class SourceRotation {
public:
    struct Lane {
        Member* head = nullptr;
        Member* tail = nullptr;
        int members = 0;
        bool inRing = false;
        bool visiting = false;
        SourceKey key;
    };

    void Join(Member* m, const SourceKey& key)
    {
        assert(!m->queued && !m->lane);
        auto [at, fresh] = lanes_.try_emplace(key);
        if (fresh)
            at->second.key = key;
        ++at->second.members;
        m->lane = &at->second;
    }

    void Leave(Member* m)
    {
        Lane* lane = LaneOf(m);
        if (!lane)
            return;
        Unlink(m);
        m->lane = nullptr;
        --lane->members;
        if (lane->members == 0 && !lane->inRing && !lane->visiting)
            lanes_.erase(lane->key);
    }

    // Has something to do: at the back of its source's queue, unless it is queued already.
    void Queue(Member* m)
    {
        Lane* lane = LaneOf(m);
        if (m->queued || !lane)
            return;
        m->queued = true;
        m->readyNext = nullptr;
        m->readyPrev = lane->tail;
        (lane->tail ? lane->tail->readyNext : lane->head) = m;
        lane->tail = m;
        if (!lane->inRing && !lane->visiting) {  // a lane being visited goes back once it is done
            lane->inRing = true;
            ring_.push_back(lane);
        }
    }

    bool Empty() const { return ring_.empty(); }

    // One visit: the next source's first `share` queued members, each taken off its queue and
    // handed to `serve`, which may queue it again (behind the source's others) or end it. The
    // source goes to the back of the ring while it has any left; how many were served.
    template <class Serve> int Visit(int share, Serve&& serve)
    {
        if (ring_.empty())
            return 0;
        Lane* lane = ring_.front();
        ring_.pop_front();
        lane->inRing = false;
        lane->visiting = true;
        int served = 0;
        while (served < share && lane->head) {
            Member* m = TakeFirst(lane);
            ++served;
            serve(m);
        }
        lane->visiting = false;
        if (lane->head) {
            lane->inRing = true;
            ring_.push_back(lane);
        } else if (lane->members == 0) {
            lanes_.erase(lane->key);
        }
        return served;
    }

    // The member its source serves after `m`: the one behind it while it is queued, else the
    // first of its source's queue (as while it is served). Null where there is none.
    static Member* NextOf(Member* m)
    {
        Lane* lane = LaneOf(m);
        return m->queued ? m->readyNext : lane ? lane->head : nullptr;
    }

    // The sources with any member, and those of them in the ring.
    size_t Sources() const { return lanes_.size(); }
    size_t Ready() const { return ring_.size(); }

private:
    static Lane* LaneOf(Member* m) { return static_cast<Lane*>(m->lane); }

    // The first of a queue, taken off it: a visit's every member, with nothing before it.
    static Member* TakeFirst(Lane* lane)
    {
        Member* m = lane->head;
        lane->head = m->readyNext;
        (lane->head ? lane->head->readyPrev : lane->tail) = nullptr;
        m->readyNext = nullptr;
        m->queued = false;
        return m;
    }

    static void Unlink(Member* m)
    {
        if (!m->queued)
            return;
        Lane* lane = LaneOf(m);
        (m->readyPrev ? m->readyPrev->readyNext : lane->head) = m->readyNext;
        (m->readyNext ? m->readyNext->readyPrev : lane->tail) = m->readyPrev;
        m->readyPrev = m->readyNext = nullptr;
        m->queued = false;
    }

    std::unordered_map<SourceKey, Lane, SourceKeyHash> lanes_;
    std::deque<Lane*> ring_;
};
