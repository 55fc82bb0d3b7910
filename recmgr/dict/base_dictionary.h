// The base dictionary: file.ddf, field.ddf and index.ddf, created (each with its owner)
// into the database's slots and then registered in that order, so that the three files
// describe themselves with table ids 1, 2 and 3.
//
// Callers serialise on the database; calls block on the engine.
#pragma once

#include <cstdint>

class CRecmgrDatabase;

// 0 or the first failure.
int32_t RecmgrCreateBaseDictionary(CRecmgrDatabase& database);
