// Test support for the table layer: a drive map in a fresh temporary folder (C: and the
// temporary drive), a table owner standing for the connection, builders of table-file bytes (dBASE
// III/IV and II) with helpers that change single bytes, and a probe that answers the message a call
// raised.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "krdbf/driver_error.h"
#include "krdbf/driver_error_testing.h"
#include "krdbf/storage/table_file.h"
#include "krdbf/storage/table_owner.h"
#include "platform/dos_test_fixture.h"

namespace krdbf::storage::testing {

using krdbf::testing::RaisedBy;

struct TestField {
    std::string name;
    char type;
    uint8_t length;
    uint8_t decimals = 0;
};

// The record length of fields: the deletion flag and the field lengths.
inline size_t RecordLengthOf(const std::vector<TestField>& fields) {
    size_t recordLength = 1;
    for (const TestField& field : fields) {
        recordLength += field.length;
    }
    return recordLength;
}

// Appends the records, each padded with blanks to recordLength, and the end mark 0x1A.
inline void AppendRecords(std::string& bytes,
                          const std::vector<std::string>& records,
                          size_t recordLength) {
    for (const std::string& record : records) {
        std::string padded = record;
        padded.resize(recordLength, ' ');
        bytes += padded;
    }
    bytes += '\x1A';
}

// Bytes of a dBASE III/IV table: header, descriptors, 0x0D, records, 0x1A.
inline std::string TableBytes(const std::vector<TestField>& fields,
                              const std::vector<std::string>& records,
                              uint8_t version = 0x03) {
    const size_t headerLength = 32 + 32 * fields.size() + 1;
    const size_t recordLength = RecordLengthOf(fields);
    std::string bytes(headerLength, '\0');
    bytes[0] = static_cast<char>(version);
    bytes[1] = 124;
    bytes[2] = 1;
    bytes[3] = 2;
    const uint32_t count = static_cast<uint32_t>(records.size());
    for (int index = 0; index < 4; ++index) {
        bytes[4 + index] = static_cast<char>(count >> (8 * index));
    }
    bytes[8] = static_cast<char>(headerLength & 0xFF);
    bytes[9] = static_cast<char>(headerLength >> 8);
    bytes[10] = static_cast<char>(recordLength & 0xFF);
    bytes[11] = static_cast<char>(recordLength >> 8);
    size_t position = 32;
    for (const TestField& field : fields) {
        std::memcpy(&bytes[position], field.name.data(), std::min<size_t>(field.name.size(), 10));
        bytes[position + 11] = field.type;
        bytes[position + 16] = static_cast<char>(field.length);
        bytes[position + 17] = static_cast<char>(field.decimals);
        position += 32;
    }
    bytes[position] = 0x0D;
    AppendRecords(bytes, records, recordLength);
    return bytes;
}

// Bytes of a dBASE II table: 521-byte header, records, 0x1A.
inline std::string TableIIBytes(const std::vector<TestField>& fields,
                                const std::vector<std::string>& records) {
    const size_t recordLength = RecordLengthOf(fields);
    std::string bytes(521, '\0');
    bytes[0] = 2;
    bytes[1] = static_cast<char>(records.size() & 0xFF);
    bytes[2] = static_cast<char>(records.size() >> 8);
    bytes[3] = 1;
    bytes[4] = 2;
    bytes[5] = 90;
    bytes[6] = static_cast<char>(recordLength & 0xFF);
    bytes[7] = static_cast<char>(recordLength >> 8);
    size_t position = 8;
    for (const TestField& field : fields) {
        std::memcpy(&bytes[position], field.name.data(), std::min<size_t>(field.name.size(), 10));
        bytes[position + 11] = field.type;
        bytes[position + 12] = static_cast<char>(field.length);
        bytes[position + 15] = static_cast<char>(field.decimals);
        position += 16;
    }
    bytes[position] = 0x0D;
    AppendRecords(bytes, records, recordLength);
    return bytes;
}

inline void Put16At(std::string& bytes, size_t offset, uint16_t value) {
    bytes[offset] = static_cast<char>(value & 0xFF);
    bytes[offset + 1] = static_cast<char>(value >> 8);
}

class TableTest : public platform::dos::DosTest {
protected:
    void SetUp() override {
        DosTest::SetUp();
        // As a new connection has them: record locking, deleted records not seen.
        owner_.options = kOptRecordLocking | kOptSkipDeleted;
    }

    void TearDown() override {
        while (owner_.tables != nullptr) {
            CloseFirstTable(owner_);
        }
        DosTest::TearDown();
    }

    // Opens and returns the table, failing the test on a raise.
    TableDescriptor* Open(const std::string& name, bool exclusive = false) {
        TableDescriptor* table = nullptr;
        try {
            table = OpenTable(owner_, name, exclusive);
        } catch (const DriverError& error) {
            ADD_FAILURE() << name << " raised " << error.messageId << " " << error.text;
        }
        return table;
    }

    size_t OpenTableCount() const {
        size_t count = 0;
        for (TableDescriptor* table = owner_.tables; table != nullptr; table = table->next) {
            ++count;
        }
        return count;
    }

    TableOwner owner_;
};

}  // namespace krdbf::storage::testing
