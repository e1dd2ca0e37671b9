-- Statements for structural padding, written the way applications and
-- analytical benchmarks write them: lower and upper case, across lines,
-- tab-indented, with aliases, comments, joins of several tables, nested
-- subqueries, GROUP BY and HAVING, window functions, CTEs, set operations and
-- ORDER BY with LIMIT; on the shop of schema.sql. INSERT and UPDATE write only
-- to tables with the pad_col column (orders, order_items, order_archive).
--
-- Each statement follows a line "-- @ <elements>", which names every element
-- that cloakweave.pad places in it, and, after "| not:", the engines that do
-- not accept the statement as written. tests/structure_corpus.py reads it.

-- @ query column aggregate cte join orderby delete
select
	o.status,
	count(*) as order_count,
	sum(o.total) as sum_total,
	min(o.total) as min_total,
	max(o.total) as max_total
from
	orders o
where
	o.total <= 200
group by
	o.status
order by
	o.status;

-- @ query column aggregate cte join orderby delete
select
	c.city,
	p.category,
	sum(i.quantity) as units,
	count(distinct o.id) as order_count
from
	customers c,
	orders o,
	order_items i,
	products p
where
	c.id = o.customer_id
	and o.id = i.order_id
	and i.product_id = p.id
	and o.status <> 'cancelled'
group by
	c.city,
	p.category
having
	sum(i.quantity) > 1
order by
	units desc,
	c.city,
	p.category
limit 5;

-- @ query column cte join orderby delete
select
	c.name,
	c.city
from
	customers c
where
	c.id in (
		select
			o.customer_id
		from
			orders o
		where
			o.total > (
				select
					avg(total)
				from
					orders
			)
	)
order by
	c.name;

-- @ query column aggregate cte join orderby delete
select
	p.category,
	count(*) as product_count
from
	products p
where
	not exists (
		select
			*
		from
			order_items i
		where
			i.product_id = p.id
			and i.quantity > 3
	)
group by
	p.category
order by
	product_count desc,
	p.category;

-- @ query column cte join orderby subquery delete
select
	big.customer_id,
	big.spent
from
	(
		select
			customer_id,
			sum(total) as spent
		from
			orders
		group by
			customer_id
	) as big
where
	big.spent > 100
order by
	big.spent desc;

-- @ query column cte join orderby
select
	e.department,
	e.name,
	e.salary,
	rank() over (partition by e.department order by e.salary desc) as salary_rank,
	sum(e.salary) over (partition by e.department) as department_total
from
	employees e
order by
	e.department,
	salary_rank;

-- @ query column cte join orderby delete
with customer_totals as (
	select
		customer_id,
		count(*) as orders_placed,
		sum(total) as spent
	from
		orders
	where
		status <> 'cancelled'
	group by
		customer_id
)
select
	c.name,
	t.orders_placed,
	t.spent
from
	customers c
	join customer_totals t on t.customer_id = c.id
where
	t.spent > 50
order by
	t.spent desc
limit 3;

-- @ query cte join delete
select
	'customer' as kind,
	name
from
	customers
where
	city = 'Paris'
union all
select
	'employee' as kind,
	name
from
	employees
where
	department = 'sales'
order by
	kind,
	name;

-- @ query column cte join delete
select distinct
	c.city
from
	customers c
	join orders o on o.customer_id = c.id
where
	o.status = 'paid'
order by
	c.city;

-- @ query column cte join orderby
select
	p.name,
	p.price,
	(select count(*) from order_items i where i.product_id = p.id) as times_ordered
from
	products p
order by
	p.price desc
limit 4;

-- @ query column aggregate cte join orderby
select
	e.department,
	avg(e.salary) as avg_salary
from
	employees e
group by
	e.department
having
	avg(e.salary) > (
		select
			avg(salary)
		from
			employees
	)
order by
	avg_salary desc;

-- @ query column aggregate cte join orderby delete
SELECT
	C.CITY,
	COUNT(DISTINCT O.ID) AS ORDERS,
	SUM(O.TOTAL) AS REVENUE
FROM
	CUSTOMERS C
	LEFT JOIN ORDERS O ON O.CUSTOMER_ID = C.ID
WHERE
	C.CITY IN ('Paris', 'Lyon', 'Berlin')
GROUP BY
	C.CITY
ORDER BY
	REVENUE DESC;

-- @ query column cte join orderby subquery delete
select
	c.name,
	s.order_count
from
	(
		select
			customer_id,
			count(*) as order_count
		from
			orders
		group by
			customer_id
	) s
	join customers c on c.id = s.customer_id
where
	s.order_count >= 2
order by
	c.name;

-- @ query column cte join orderby | not: sqlite
select
	t.category,
	t.cheapest
from
	(
		select
			category,
			min(price)
		from
			products
		group by
			category
	) as t (category, cheapest)
order by
	t.cheapest;

-- @ query column cte join orderby delete
SELECT
	O.ID,
	O.TOTAL
FROM
	ORDERS O
WHERE
	O.TOTAL > (
		SELECT
			AVG(O2.TOTAL)
		FROM
			ORDERS O2
		WHERE
			O2.STATUS = O.STATUS
	)
ORDER BY
	O.ID;

-- @ query column cte join orderby
with recursive chain (id, name, manager_id, depth) as (
	select id, name, manager_id, 0 from employees where id = 7
	union all
	select e.id, e.name, e.manager_id, c.depth + 1
	from employees e
	join chain c on e.id = c.manager_id
)
select
	name,
	depth
from
	chain
order by
	depth;

-- @ query column cte join orderby subquery
select
	d.department,
	d.headcount
from
	(
		select
			department,
			count(*) as headcount
		from
			employees
		group by
			department
	) d
order by
	d.headcount desc,
	d.department;

-- @ query column cte join orderby subquery
select
	*
from
	(
		select
			name,
			price
		from
			products
		where
			category = 'coffee'
	) coffee
order by
	price;

-- @ query column aggregate cte join subquery
select
	count(*) as orders_with_items,
	max(x.items) as most_items
from
	(
		select
			i.order_id,
			sum(i.quantity) as items
		from
			order_items i
			join orders o on o.id = i.order_id
		where
			o.status <> 'cancelled'
		group by
			i.order_id
	) as x;

-- @ query column cte join orderby subquery delete
SELECT
	R.NAME,
	R.PRICE
FROM
	(SELECT NAME, PRICE, CATEGORY FROM PRODUCTS WHERE PRICE > 10) R
	JOIN (SELECT DISTINCT CATEGORY FROM PRODUCTS) K ON K.CATEGORY = R.CATEGORY
WHERE
	R.CATEGORY <> 'tea'
ORDER BY
	R.PRICE;

-- @ query column cte join orderby delete
select
	u.name
from
	(
		select name from customers
		union
		select name from employees
	) u
where
	u.name like '%a%'
order by
	u.name;

-- @ query column cte join orderby
select
	name,
	salary
from
	employees
order by
	salary desc
limit 3 offset 1;

-- @ query column cte
select 1 + 1 as two

-- @ query column cte join delete
select name from customers where city = 'Lyon'; -- Lyon only

-- @ query column aggregate cte join
select
	count(*) as all_orders,
	count(*) filter (where status = 'paid') as paid_orders,
	sum(total) as revenue
from
	orders;

-- @ query column aggregate cte join orderby
select
	o.status,
	sum(o.total) as status_total,
	sum(sum(o.total)) over () as grand_total
from
	orders o
group by
	o.status
order by
	o.status;

-- @ query column aggregate cte join orderby
select
	m.name as manager,
	count(e.id) as reports,
	max(e.salary) as top_salary
from
	employees e
	join employees m on m.id = e.manager_id
group by
	m.name
having
	count(e.id) >= 2
order by
	reports desc,
	manager;

-- @ query column aggregate cte join orderby
select
	case
		when total >= 100 then 'large'
		when total >= 30 then 'medium'
		else 'small'
	end as size_band,
	count(*) as orders
from
	orders
group by
	1
order by
	1;

-- @ query cte join delete
select customer_id from orders where status = 'paid'
except
select customer_id from vip_customers

-- @ query cte delete
select * from customers where city = 'Paris'
union
select * from customers where city = 'Berlin'

-- @ query column aggregate cte join orderby
-- top customers by spend
select	/* the name */ c.name,
	sum(o.total) as spent	-- per customer
from	customers c
join	orders o
	on o.customer_id = c.id
group by c.name
order by spent desc
limit 3 -- first page

-- @ query column cte join orderby delete
select
	"name",
	'select * from x where y order by z' as decoy
from
	customers
where
	city = 'Paris' -- where order by
order by
	"name";

-- @ query column aggregate cte join orderby delete
SeLeCt Department, Count(*) As Staff
FrOm Employees
WhErE Salary > 45000
GrOuP By Department
OrDeR By Staff Desc, Department

-- @ query column aggregate cte join orderby delete | not: sqlite
select
	substring(c.name from 1 for 2) as prefix,
	count(*) as customers
from
	customers c
where
	c.id between 1 and 6
group by
	substring(c.name from 1 for 2)
order by
	prefix;

-- @ query column cte join orderby delete
select
	cast(o.total as integer) as whole,
	coalesce(o.note, 'none') as note,
	o.status || '-' || c.city as tag
from
	orders o
	left outer join customers c on c.id = o.customer_id and c.city <> 'Porto'
where
	o.total is not null
	and o.status in ('paid', 'shipped')
order by
	o.id nulls last;

-- @ query column cte join orderby
with
	paid as (select * from orders where status = 'paid'),
	big as (select customer_id, max(total) as top from paid group by customer_id)
select
	c.name,
	b.top,
	row_number() over (order by b.top desc rows between unbounded preceding and current row) as n
from
	big b
	join customers c on c.id = b.customer_id
order by
	n
limit 10 offset 0;

-- @ query column cte join orderby subquery delete
select
	s.department,
	s.total_salary,
	s.total_salary * 100.0 / (select sum(salary) from employees) as share
from
	(
		select department, sum(salary) as total_salary
		from employees
		group by department
	) s
	cross join (select count(*) as n from employees) k
where
	k.n > 0
order by
	s.total_salary desc;

-- @ query column cte join orderby delete
select o.id, (select max(quantity) from order_items i where i.order_id = o.id) as most from orders o where o.id < 4 order by 1;

-- A '*' over a derived table under GROUP BY: its dummy column would stand
-- ungrouped, so neither the join nor the derived table's column is placed.
-- @ query column aggregate cte
select
	*
from
	(select status from orders) s
group by
	status;

-- Products are no wildcards: after a call or a column named like an aggregate.
-- @ query column aggregate cte join
select
	o.status,
	sum(o.total) * 2 as doubled,
	count(*) * 100.0 / 7 as share
from
	orders o
group by
	o.status;

-- @ query column cte join delete subquery
select s.id, s.total * 2 as doubled
from (select id, customer_id, total from orders) s, customers c
where c.id = s.customer_id;

-- The derived table's '*' takes in orders.pad_col, which the outer '*' would
-- show beside the padding's own (renamed by SQLite and DuckDB): no subquery.
-- @ query column cte join
select * from (select * from orders) t;

-- CTE names spelled like keywords.
-- @ query column cte join orderby delete
with current as (
	select customer_id from orders
), filter as (
	select 1 as one
)
select customer_id from current
where customer_id > 1
order by customer_id;

-- @ query column cte join orderby | not: sqlite, duckdb
with recursive t (n) as (
	select 1
	union all
	select n + 1 from t where n < 3
) search depth first by n set ord
select n from t order by ord;

-- @ query column aggregate cte join | not: sqlite, postgres
with recursive steps(n, total) using key (n) as (
	select 1, 1
	union
	select n + 1, total + n + 1 from steps where n < 5
)
select
	count(*) as step_count,
	max(total) as last_total
from
	steps;

-- @ query column cte join orderby delete
SELECT CURRENT.id FROM orders CURRENT WHERE CURRENT.total > 100 ORDER BY CURRENT.id;

-- @ query cte insert
insert into orders
	(id, customer_id, total, status, note)
values
	(11, 2, 45.50, 'paid', 'gift (wrapped), two cards'),
	(12, 5, 19.90, 'new', null);

-- @ query cte insert
INSERT INTO order_items (order_id, product_id, quantity) VALUES (9, 2, 3);

-- @ query cte insert | not: sqlite, postgres
insert into orders (id, customer_id, total, status,)
values
	(13, 3, 12.00, 'new',),
	(14, 4, 8.50, 'paid', /* last */);

-- @ query cte insert
insert into order_items (order_id, product_id, quantity)
values
	((select max(id) from orders), 1, 2),
	(1, (select min(id) from products), 1)
returning order_id, product_id;

-- @ query cte insert
insert into orders (id, customer_id, total, status)
values (3, 1, 19.75, 'shipped')
on conflict (id) do nothing;

-- @ query cte
insert into order_items (order_id, product_id, quantity)
values
	(2, 3, 1)
union all
select id, 1, 2 from orders where id = 1;

-- @ query cte insert
with recent as (
	select max(id) as last_id from orders
)
insert into orders (id, customer_id, total, status)
values (20, 3, 12.00, 'new');

-- @ query cte insert
INSERT INTO order_archive (id, customer_id, total, status)
VALUES
	(100, 1, 10.00, 'archived'),
	(101, 2, 20.00, 'archived');

-- @ query cte
insert into order_archive (id, customer_id, total, status, note)
select id, customer_id, total, status, note
from orders
where status = 'cancelled';

-- @ query cte
insert into order_archive (id, customer_id, total, status)
with cancelled as (
	select id, customer_id, total from orders where status = 'cancelled'
)
select id, customer_id, total, 'archived' from cancelled;

-- @ query cte update delete
update orders
set
	status = 'shipped',
	note = 'expedited'
where
	status = 'paid'
	and total > 100;

-- @ query cte update delete
UPDATE order_items
SET quantity = quantity + 1
WHERE order_id IN (SELECT id FROM orders WHERE status = 'shipped');

-- @ query cte update delete
update orders
set total = (
	select sum(p.price * i.quantity)
	from order_items i
	join products p on p.id = i.product_id
	where i.order_id = orders.id
)
where id in (1, 2);

-- @ query cte update delete
with lyon as (
	select id from customers where city = 'Lyon'
)
update orders
set status = 'priority'
where customer_id in (select id from lyon);

-- @ query cte update
update orders set note = 'all' -- no condition

-- @ query cte update delete
update orders
set status = 'vip'
from customers c
where c.id = orders.customer_id
	and c.city = 'Paris';

-- @ query cte delete
delete from order_items
where
	order_id in (
		select id from orders where status = 'cancelled'
	);

-- @ query column cte join orderby subquery delete | not: sqlite
select
	t.from,
	t . order
from
	(select id as "from", total as "order" from orders) t
where
	t . from > 1
order by
	t.order desc;

-- @ query column cte join orderby | not: sqlite
select
	s
from
	(select id, total from orders) s
order by
	s.id;

-- @ query column cte orderby
select
	*,
	o.total * 2 as doubled
from
	orders o
order by
	7 desc,
	1
limit 3;

-- @ query column cte orderby
select
	d.*,
	d.total * 2 as doubled
from
	(select id, total from orders where total > 50) d
order by
	3 desc,
	1
limit 3;

-- @ query column cte join orderby | not: sqlite, duckdb
select
	row_to_json(d.*)::text as doc
from
	(select id, total from orders where total > 50) d
order by
	1;

-- @ query column cte join orderby | not: sqlite, postgres
select
	p.name,
	[x * 2 for x in [p.price, p.price + 1] if x > 0] as doubled
from
	products p
order by
	p.name;

-- @ query column cte join orderby delete | not: duckdb, postgres
select [name], [price] from [products] where [price] > 5 order by [name];

-- @ query column cte join orderby delete | not: duckdb, postgres
with k as (select id, total as offset, customer_id as window from orders)
select
	k.id,
	offset + 1 as next_offset,
	case when window > 1 then offset else 0 end as picked,
	window * 2 as doubled
from
	k
	join customers c on c.id = window + 0 and not offset < 0
where
	offset > 0
order by
	k.id;

-- @ query column aggregate cte join orderby delete | not: duckdb, postgres
select
	p.category,
	count(*) as products /* as in exports/*.csv */
from
	products p
where
	p.price > 1
group by
	p.category
order by
	p.category;

-- @ query column cte join orderby delete | not: sqlite, duckdb
select
	o.id,
	o.total
from
	orders o
where
	o.total > 20
order by
	o.id
limit 5
for update of o;

-- @ query cte | not: sqlite
(select name, price from products order by price desc, name limit 2)
union all
(select name, price from products order by price, name limit 2)
order by
	2, 1;

-- @ query cte | not: sqlite
with cheap as (select name, price from products where price < 10)
(select name from cheap order by name limit 3);

-- @ query column aggregate cte join | not: sqlite, postgres
select
	count_if(o.total > 100) as big_orders,
	arg_max(o.id, o.total) as top_order,
	max_by(o.status, o.total) as top_status
from
	orders o;

-- @ query column aggregate cte join | not: sqlite, duckdb
select
	mode() within group (order by o.status) as common_status,
	jsonb_object_agg(o.id, o.total)::text as totals
from
	orders o;

-- @ query column cte orderby | not: sqlite, postgres
select
	md5(concat_ws('|', *columns(*))) as row_hash
from
	(select id, total from orders where total > 50) d
order by
	1;

-- @ query column aggregate cte join delete
select
	o.status,
	count(*) -- orders in the status
from
	orders o
where
	o.total > 0
group by
	o.status;

-- @ query column cte join orderby subquery
select
	*
from
	(select id, total * 2 /* doubled */ from orders where total > 50) d
order by
	1;

-- @ query column aggregate cte join orderby subquery | not: sqlite, postgres
select
	d.status,
	sum(d.total) as total, -- the list ends in a comma
from
	(select status, total, from orders) d
group by
	d.status,
order by
	d.status;

-- @ query column aggregate cte join orderby delete
select
	o.status as window,
	count(*) as offset,
	max(o.total) as fetch
from
	orders as o
where
	o.total > 10
group by
	o.status
order by
	1;

-- @ query column cte orderby delete | not: postgres
select
	rowid,
	c.name
from
	customers c
where
	rowid > 1
order by
	rowid desc;

-- @ query column aggregate cte orderby delete | not: sqlite, duckdb
select
	status,
	count(distinct ctid) as row_versions
from
	orders
where
	tableoid > 0
group by
	status
order by
	status;

-- @ query column cte join orderby | not: duckdb, postgres
select id as [order;id], total from orders order by [order;id] desc

-- @ query | not: duckdb, postgres
create trigger order_items_total after insert on order_items
begin
	update orders set total = total + new.quantity where id = new.order_id;
	update orders
	set status = case when total > 100 then 'big' else status end
	where id = new.order_id;
end;

-- @ query | not: sqlite, duckdb
create function order_count() returns bigint language sql
begin atomic
	select count(*) from orders;
end;

-- @ query cte
select 40 + 2 as answer -- a check from a connection pool; no line feed after this comment

-- @ query cte delete
DELETE FROM orders WHERE total < 20 OR status = 'cancelled';

-- @ query cte delete
with cheap as (select id from products where price < 10)
delete from order_items where product_id in (select id from cheap)

-- @ query cte delete
delete from vip_customers
where not exists (
	select 1 from orders o where o.customer_id = vip_customers.customer_id and o.total > 100
);

-- @ query cte
delete from stats
