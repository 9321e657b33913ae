#pragma once
#include "host/SourceKey.h"

#include <list>
#include <unordered_map>
#include <vector>

// The members (connections) of each source, oldest first, and which source holds the most, in
// constant time however many there are: when the host is full, the room comes from the source
// holding the most, so that a newcomer from a source holding less is always taken in. The
// table holds at most `maxSources` sources; the members of the ones beyond count together
// under SourceKey::Overflow(), so that a flood of new sources cannot grow it, and together
// they are the first to give room.
template <class Member> class SourceTable {
public:
    using Place = typename std::list<Member*>::iterator;

    explicit SourceTable(size_t maxSources) : maxSources_(maxSources) {}

    // Adds `m` to the newest end of its source: the key it counts under (Overflow where the
    // table is full), and its place, for Remove.
    std::pair<SourceKey, Place> Add(SourceKey key, Member* m)
    {
        auto found = sources_.find(key);
        if (found == sources_.end()) {
            if (sources_.size() >= maxSources_)
                key = SourceKey::Overflow();
            found = sources_.try_emplace(key).first;
        }
        Entry& e = found->second;
        e.members.push_back(m);
        Move(key, e, int(e.members.size()) - 1);
        return {key, std::prev(e.members.end())};
    }

    void Remove(const SourceKey& key, Place place)
    {
        auto found = sources_.find(key);
        if (found == sources_.end())
            return;
        Entry& e = found->second;
        e.members.erase(place);
        Move(key, e, int(e.members.size()) + 1);
        if (e.members.empty()) {
            buckets_[0].erase(e.inBucket);
            sources_.erase(found);
        }
    }

    int CountOf(const SourceKey& key) const
    {
        const auto found = sources_.find(key);
        return found == sources_.end() ? 0 : int(found->second.members.size());
    }
    int MostCount() const { return most_; }
    // A source holding the most; meaningful while the table holds any member.
    SourceKey Most() const { return buckets_[size_t(most_)].front(); }
    Member* OldestOf(const SourceKey& key) const
    {
        const auto found = sources_.find(key);
        return found == sources_.end() || found->second.members.empty() ? nullptr : found->second.members.front();
    }
    // The oldest member of the source for which `wanted` holds; null where none does.
    template <class Wanted> Member* OldestWhere(const SourceKey& key, Wanted wanted) const
    {
        const auto found = sources_.find(key);
        if (found == sources_.end())
            return nullptr;
        for (Member* m : found->second.members) {
            if (wanted(m))
                return m;
        }
        return nullptr;
    }
    size_t Sources() const { return sources_.size(); }
    bool Empty() const { return most_ == 0; }

private:
    struct Entry {
        std::list<Member*> members;
        typename std::list<SourceKey>::iterator inBucket;
        bool bucketed = false;
    };

    // The source's count went from `was` to its members' number: it moves to that bucket.
    void Move(const SourceKey& key, Entry& e, int was)
    {
        const int now = int(e.members.size());
        if (buckets_.size() <= size_t(now))
            buckets_.resize(size_t(now) + 1);
        if (e.bucketed)
            buckets_[size_t(was)].erase(e.inBucket);
        buckets_[size_t(now)].push_front(key);
        e.inBucket = buckets_[size_t(now)].begin();
        e.bucketed = true;
        if (now > most_)
            most_ = now;
        while (most_ > 0 && buckets_[size_t(most_)].empty())
            --most_;
    }

    size_t maxSources_;
    std::unordered_map<SourceKey, Entry, SourceKeyHash> sources_;
    std::vector<std::list<SourceKey>> buckets_;  // by count: the sources that hold so many
    int most_ = 0;
};
