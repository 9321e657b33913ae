#include "router/MappingOutcome.h"

int Rank(MappingOutcome::Kind kind)
{
    switch (kind) {
    case MappingOutcome::Kind::Granted:
        return 6;
    case MappingOutcome::Kind::NotPublic:
        return 5;
    case MappingOutcome::Kind::HeldByAnother:
        return 4;
    case MappingOutcome::Kind::OtherPort:
        return 3;
    case MappingOutcome::Kind::Refused:
        return 2;
    case MappingOutcome::Kind::NoAnswer:
        return 1;
    case MappingOutcome::Kind::Superseded:
        break;
    }
    return 0;
}
