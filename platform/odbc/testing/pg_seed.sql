-- The private test server's seed: two login roles and the template every test's own
-- database is copied from. The passwords are fixture texts of the tests.
CREATE ROLE alice LOGIN PASSWORD 'secret';
CREATE ROLE bob LOGIN PASSWORD 'a;b}c';
CREATE DATABASE vqseed TEMPLATE template0 ENCODING 'UTF8';
\connect vqseed

CREATE TABLE t (
  id int PRIMARY KEY,
  name varchar(10),
  amount numeric(10,2),
  big bigint,
  memo text,
  pic bytea,
  d date,
  tm time,
  ts timestamp,
  r real,
  f float8,
  b boolean,
  s smallint
);
INSERT INTO t VALUES
  (1, 'one', 1.50, 10000000000, 'first memo', '\x010203', '2024-01-02', '10:11:12', '2024-01-02 10:11:12.123', 1.5, 2.25, true, 1),
  (2, 'two', -2.25, -1, 'second', '\x', '1999-12-31', '23:59:59', '1999-12-31 23:59:59', -0.5, 1e300, false, -2),
  (3, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL);

CREATE TABLE dup (a int, b varchar(10));
INSERT INTO dup VALUES (1, 'same'), (1, 'same');

CREATE TABLE "a$b" (id int PRIMARY KEY, v varchar(10));
INSERT INTO "a$b" VALUES (1, 'x');

CREATE TABLE big100k (
  id int PRIMARY KEY,
  name varchar(20),
  amount numeric(10,2),
  ts timestamp,
  note text
);
INSERT INTO big100k
  SELECT g, 'name ' || g, (g % 1000) / 10.0, timestamp '2024-01-01' + g * interval '1 second', 'note ' || g
  FROM generate_series(1, 100000) AS g;

CREATE FUNCTION addone(a int, b int, OUT c int) AS $$ SELECT a + b + 1 $$ LANGUAGE sql;
CREATE FUNCTION twice(a int) RETURNS int AS $$ SELECT 2 * a $$ LANGUAGE sql;

GRANT SELECT ON t, dup, "a$b", big100k TO alice, bob;

\connect postgres
ALTER DATABASE vqseed WITH IS_TEMPLATE true ALLOW_CONNECTIONS false;
