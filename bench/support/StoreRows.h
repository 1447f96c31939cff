/*
 * Builds one repeatable set of rows and offers it in two forms for comparison. MakeRows is the
 * single source: MakeObject turns one row into a composite unit, while the SqliteFixture
 * constructor inserts the whole set into a fresh in-memory database. The constructor leaves two
 * statements prepared, one for the sorted selection and one for the count, whose parameters are
 * still to be bound. SQLite results passed to Check become exceptions on failure.
 */
#pragma once
// The rows of the store benchmarks, as units and as an SQLite table in
// memory answering the same selection.

#include "por/InMemoryUnitFactory.h"
#include "por/UnitUtilities.h"

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace BenchSupport
{
    typedef std::auto_ptr<Por::Construction::Unit> UnitPtr;

    const std::uint32_t kGroups = 4;
    const std::uint32_t kLimit = 100;

    inline Por::Construction::UnitFactory& Factory() { return Por::Construction::GetDefaultUnitFactory(); }

    // Takes the value by auto_ptr, so a named pointer passed in is null afterwards.
    inline void Add(Por::Construction::Unit& composite, const Por::PropertyName& name, UnitPtr value)
    {
        Por::Util::AddProperty(composite, name, value, Factory());
    }

    // The same rows for both sides: scores repeat, so the sort has ties.
    struct Row
    {
        std::uint32_t id;
        std::uint32_t group;
        std::int32_t score;
        std::string name;
    };

    // The standard fixes the sequence of mt19937, so a given count yields the same rows on each
    // run. With a count of 1000, each group gets 250 rows and scores fall in 0 to 125, about eight
    // rows to a score. The + 1 keeps the divisor above zero for counts below eight.
    inline std::vector<Row> MakeRows(std::uint32_t count)
    {
        std::mt19937 random(7);
        std::vector<Row> rows;
        rows.reserve(count);
        for (std::uint32_t id = 0; id < count; ++id)
            rows.push_back(Row{id, id % kGroups, static_cast<std::int32_t>(random() % (count / 8 + 1)),
                "machine-" + std::to_string(id)});
        return rows;
    }

    inline UnitPtr MakeObject(const Row& row)
    {
        UnitPtr object = Factory().CreateComposite();
        UnitPtr id = Factory().CreateValue(row.id);
        // The trait has to go on before the next line, which gives the unit away and leaves id
        // null.
        Por::Util::AddNilTrait(*id, "PrimaryKey", Factory());
        Add(*object, "ID", id);
        Add(*object, "group", Factory().CreateValue(row.group));
        Add(*object, "score", Factory().CreateValue(row.score));
        // Widening char by char is enough because the names are plain ASCII.
        Add(*object, "name", Factory().CreateValue(Common::WString(row.name.begin(), row.name.end())));
        return object;
    }

    // Stepping a statement reports a row or the end with codes of its own, so these count as
    // success beside SQLITE_OK.
    inline void Check(int code, sqlite3* db)
    {
        if (code != SQLITE_OK && code != SQLITE_DONE && code != SQLITE_ROW)
            throw std::runtime_error(sqlite3_errmsg(db));
    }

    // A table keyed by the 16-byte object id, as the store keys its objects.
    struct SqliteFixture
    {
        SqliteFixture(std::uint32_t count, bool indexed)
        {
            Check(sqlite3_open(":memory:", &db), db);
            Check(sqlite3_exec(db, "CREATE TABLE objects(id BLOB PRIMARY KEY, grp INTEGER, score INTEGER, name TEXT)",
                      nullptr, nullptr, nullptr),
                db);
            // One transaction spans all the inserts, instead of one for each row.
            Check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db);
            sqlite3_stmt* insert = nullptr;
            Check(sqlite3_prepare_v2(db, "INSERT INTO objects VALUES(?1, ?2, ?3, ?4)", -1, &insert, nullptr), db);
            for (const Row& row : MakeRows(count))
            {
                // The id fills the first four bytes, lowest first, and the other twelve stay zero:
                // id 258 gives 02 01 00 00 and then zeros.
                std::uint8_t key[16] = {};
                for (int byte = 0; byte < 4; ++byte)
                    key[byte] = static_cast<std::uint8_t>(row.id >> (8 * byte));
                // SQLITE_TRANSIENT makes SQLite copy the bytes, as key lasts for one pass while
                // the binding outlives the reset.
                sqlite3_bind_blob(insert, 1, key, sizeof key, SQLITE_TRANSIENT);
                sqlite3_bind_int(insert, 2, static_cast<int>(row.group));
                sqlite3_bind_int(insert, 3, row.score);
                sqlite3_bind_text(insert, 4, row.name.c_str(), -1, SQLITE_TRANSIENT);
                Check(sqlite3_step(insert), db);
                sqlite3_reset(insert);
            }
            sqlite3_finalize(insert);
            Check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
            // With this index SQLite can read one group already in score order instead of sorting
            // it.
            if (indexed)
                Check(sqlite3_exec(
                          db, "CREATE INDEX objects_grp_score ON objects(grp, score)", nullptr, nullptr, nullptr),
                    db);
            Check(sqlite3_prepare_v2(db,
                      "SELECT id, grp, score, name FROM objects WHERE grp = ?1 ORDER BY score LIMIT ?2", -1, &select,
                      nullptr),
                db);
            Check(sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM objects WHERE grp = ?1", -1, &counting, nullptr), db);
        }
        ~SqliteFixture()
        {
            // Statements go first, because sqlite3_close refuses to close a connection that still
            // has some.
            sqlite3_finalize(counting);
            sqlite3_finalize(select);
            sqlite3_close(db);
        }

        sqlite3* db = nullptr;
        sqlite3_stmt* select = nullptr;
        sqlite3_stmt* counting = nullptr;
    };

}
