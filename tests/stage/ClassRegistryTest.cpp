/*
 * Checks how class records are kept, found and turned into objects. Constructing a ClassRecord
 * adds it to whichever registry is current, so the fixture swaps in a registry of its own before a
 * test and puts the previous one back afterwards. Objects are then made through the registry with
 * MakeMade as factory, which notes its arguments in two globals so a test can see whether it was
 * called and with what.
 */
#include "stage/ClassRegistry.h"

#include "stage/View.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

struct Made : PropertySink {
    int value = 5;
};

// Arguments of the latest MakeMade call. They carry over from test to test, so a test that expects
// no call sets the block to null first.
const void* theLastBlock = nullptr;
void* theLastPlace = nullptr;

PropertySink* MakeMade(const void* block, void* place) {
    theLastBlock = block;
    theLastPlace = place;
    return ConstructObject<Made>(block, place);
}

// Records made in a test join a registry of the test's own.
class ClassRegistryTest : public ::testing::Test {
protected:
    void SetUp() override { previous = ClassRegistry::Exchange(&registry, true); }
    // Runs before the members are destroyed, so the program is never left pointing at this
    // fixture's registry.
    void TearDown() override { ClassRegistry::Exchange(previous, true); }

    // The constructor does the registering; nothing is added by hand. Holding records through
    // unique_ptr keeps their addresses fixed while the vector grows, which matters because the
    // registry hands out pointers to them.
    ClassRecord* Register(int classId, ClassFactory factory = MakeMade, const int* ids = nullptr) {
        records.push_back(std::make_unique<ClassRecord>(classId, int(sizeof(Made)), ids, nullptr, factory,
                                                        DestroyObject<Made>, nullptr));
        return records.back().get();
    }
    std::vector<int> Ids() const {
        std::vector<int> ids;
        for (int i = 0; i < registry.Count(); ++i) {
            ids.push_back(registry.RecordAt(i)->classId);
        }
        return ids;
    }

    ClassRegistry registry;
    ClassRegistry* previous = nullptr;
    std::vector<std::unique_ptr<ClassRecord>> records;
};

TEST_F(ClassRegistryTest, RecordsStaySortedAndAreFoundByTheirId) {
    EXPECT_EQ(registry.Find(2048), nullptr); // empty
    ClassRecord* c = Register(2052);
    ClassRecord* a = Register(2048);
    ClassRecord* b = Register(2050);
    EXPECT_EQ(ClassRegistry::Current(), &registry);
    EXPECT_EQ(Ids(), (std::vector<int>{2048, 2050, 2052}));
    EXPECT_EQ(registry.Find(2048), a);
    EXPECT_EQ(registry.Find(2050), b);
    EXPECT_EQ(registry.Find(2052), c);
    EXPECT_EQ(registry.Find(2049), nullptr);
    EXPECT_EQ(registry.Find(2053), nullptr);
    // 6144 is 0x1800. Dropping the 0x1000 bit would give 2048 and wrongly match the first record.
    EXPECT_EQ(registry.Find(6144), nullptr); // the query is not masked
}

TEST_F(ClassRegistryTest, RecordsAreSortedByTheKeyThatFindSearches) {
    Register(5);
    Register(3000);
    // Records are ordered by the masked id, not by classId: 0x1001 counts as 1 and goes before 5.
    // Sorting by the full id would put it last, where a search by key could miss it.
    ClassRecord* high = Register(0x1001); // key 1: it must stand first to be found
    Register(2000);
    EXPECT_EQ(registry.RecordAt(0), high);
    EXPECT_EQ(registry.Find(1), high);
    EXPECT_NE(registry.Find(3000), nullptr);
    EXPECT_NE(registry.Find(2000), nullptr);
    // A newer record with a key already there goes first and is the one found.
    ClassRecord* newer = Register(2000);
    EXPECT_EQ(registry.Find(2000), newer);
}

// Ids 1 to 256 fill the registry. The record with id 4000 is still constructed, but it is not
// stored, and adding it again by hand returns false.
TEST_F(ClassRegistryTest, TheTwoHundredFiftySeventhRecordIsIgnored) {
    for (int i = 0; i < ClassRegistry::MaxRecords; ++i) {
        Register(i + 1);
    }
    ClassRecord* extra = Register(4000);
    EXPECT_EQ(registry.Count(), 256);
    EXPECT_EQ(registry.Find(4000), nullptr);
    EXPECT_FALSE(registry.Add(extra));
    for (int id : {1, 128, 256}) {
        EXPECT_NE(registry.Find(id), nullptr) << id;
    }
}

TEST_F(ClassRegistryTest, CreateObjectCallsTheFactoryOrConstructsInPlace) {
    ClassRecord* plain = Register(2048);
    EXPECT_EQ(plain->propertyBlockSize, 0);
    // No place is given, so the object comes from the heap and the unique_ptr may own it.
    std::unique_ptr<PropertySink> made(registry.CreateObject(plain));
    ASSERT_NE(made, nullptr);
    EXPECT_NE(theLastBlock, nullptr); // a 1-byte block
    EXPECT_EQ(theLastPlace, nullptr);
    EXPECT_EQ(static_cast<Made*>(made.get())->value, 5);

    alignas(Made) unsigned char place[sizeof(Made)];
    PropertySink* inPlace = registry.CreateObject(plain, nullptr, place);
    EXPECT_EQ(static_cast<void*>(inPlace), static_cast<void*>(place));
    // The object sits in a stack buffer, so it is ended through the record's destroy function; a
    // plain delete would try to free the array.
    plain->destroy(inPlace, true);

    // A null record and a record without a factory both give null.
    EXPECT_EQ(registry.CreateObject(nullptr), nullptr);
    ClassRecord* noFactory = Register(2049, nullptr);
    EXPECT_EQ(registry.CreateObject(noFactory), nullptr);
}

TEST_F(ClassRegistryTest, DeclaredPropertiesWithoutAReaderMakeNothing) {
    // The zero ends the list and is not counted: two ids remain, and their block takes 8 bytes.
    static const int ids[] = {0x1004, 0x1010, 0};
    ClassRecord* withProperties = Register(2050, MakeMade, ids);
    EXPECT_EQ(withProperties->propertyIds.size(), 2u);
    EXPECT_EQ(withProperties->propertyBlockSize, 8);
    theLastBlock = nullptr;
    EXPECT_EQ(registry.CreateObject(withProperties), nullptr);
    // Still null, so creation gave up before the factory was called.
    EXPECT_EQ(theLastBlock, nullptr);
}

TEST_F(ClassRegistryTest, RegisterClassMakesOneRecordForTheProgram) {
    struct Screen : PropertySink {};
    // The record joins the registry current at the program's first call only (a repeated run of
    // this test finds it made already).
    static bool firstCall = true;
    ClassRecord* record = RegisterClass<Screen>(2051);
    EXPECT_EQ(RegisterClass<Screen>(2051), record);
    EXPECT_EQ(registry.Count(), firstCall ? 1 : 0);
    EXPECT_EQ(registry.Find(2051), firstCall ? record : nullptr);
    firstCall = false;
    // Works on a repeated run too, because CreateObject takes the record itself and does not need
    // it to be in this registry.
    std::unique_ptr<PropertySink> made(registry.CreateObject(record));
    EXPECT_NE(dynamic_cast<Screen*>(made.get()), nullptr);
}

TEST(ClassRegistryGlobalTest, ExchangeAndTheGlobalRegistry) {
    ClassRegistry* current = ClassRegistry::Current();
    EXPECT_EQ(current, &ClassRegistry::Global());
    // From here until the exchange below, newly made records join no registry.
    ClassRegistry::Exchange(nullptr, true);
    EXPECT_EQ(ClassRegistry::Current(), nullptr);
    {
        // Without a current registry a record joins none.
        ClassRecord loose(2048, 4, nullptr, nullptr, MakeMade, nullptr, nullptr);
        EXPECT_EQ(ClassRegistry::Global().Find(2048), nullptr);
    }
    EXPECT_EQ(ClassRegistry::Exchange(current, true), nullptr);
    {
        auto* temporary = new ClassRegistry;
        ClassRegistry::Exchange(temporary, true);
        delete temporary; // the current one going away leaves none current
        EXPECT_EQ(ClassRegistry::Current(), nullptr);
    }
    // Puts the global registry back for whatever runs after this test.
    ClassRegistry::Exchange(current, true);
}

} // namespace
